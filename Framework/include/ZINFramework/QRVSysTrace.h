// SPDX-License-Identifier: MIT
// The named trace. One line per message,
//   <UTC time, ISO 8601 with ms> <trace name> <Info|Warning|Error>: <message>
// with " (<file>:<line>)" after an Error. Appended to the file named by QRVSYS_TRACE_FILE, else
// written to standard error. A line never waits on its destination: when the file cannot be
// opened, or is a FIFO without a reader (on Windows any pipe), the line goes to standard error
// instead; when it is a pipe that has no room for the whole line (its reader stopped reading),
// the line is dropped, and a Warning says how many were once a later line fits, or when the
// trace object goes. Formats follow printf; "%s" takes a UTF-8 string and "%ls" a UTF-16
// (char16_t) string. No control character reaches the line raw: in the message and the file name
// LF and CR are written as \n and \r, any other C0 control and DEL as \xNN, a C1 control
// (U+0080..U+009F) as \u00NN; every other byte is kept. Calls may come from any thread; each line
// is written whole.
#pragma once

#include <cstdarg>

#include "ZINFramework/ZINExport.h"

class ZINCORE_EXPORT QRVSysTrace {
 public:
  explicit QRVSysTrace(const char* name);
  ~QRVSysTrace();

  // Each gives 0, or -1 when the line did not reach the destination named.
  int Info(const char* format, ...);
  int Warning(const char* format, ...);
  int Error(const char* file, int line, const char* format, ...);

  int Write(const char* level, const char* file, int line, const char* format, va_list args);
  const char* GetName() const;

 private:
  char name_[64];
};

// Makes the trace `name` into *trace (null when it cannot). Gives 0, or -1.
ZINCORE_EXPORT int QRVSysTraceCreate__(QRVSysTrace** trace, const char* name);
// Destroys *trace; the caller clears its pointer. Gives 0, or -1 when there was none.
ZINCORE_EXPORT int QRVSysTraceDestroy__(QRVSysTrace** trace);
