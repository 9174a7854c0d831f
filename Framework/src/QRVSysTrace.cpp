// The trace line and the trace's entry points; where a line goes is the platform's
// (QRVSysTraceSink.h).
#include "ZINFramework/QRVSysTrace.h"

#include <cstdio>
#include <new>
#include <string>

#include "QRVSysTraceSink.h"
#include "ZINFramework/QRVSysControlEscape.h"
#include "ZINFramework/ZINFormat.h"

QRVSysTrace::QRVSysTrace(const char* name) {
  std::snprintf(name_, sizeof name_, "%s", name == nullptr ? "" : name);
}

QRVSysTrace::~QRVSysTrace() = default;

const char* QRVSysTrace::GetName() const {
  return name_;
}

int QRVSysTrace::Write(const char* level, const char* file, int line, const char* format,
                       va_list args) {
  std::string text = QRVSysTraceTimestamp();
  text += ' ';
  text += name_;
  text += ' ';
  text += level == nullptr ? "Info" : level;
  text += ": ";
  // One line of plain text: nothing in it may drive the terminal that shows it.
  text += QRVSysEscapeControls(ZINFormatNarrowV(format, args));
  if (file != nullptr) {
    text += " (";
    text += QRVSysEscapeControls(file);
    text += ':';
    text += std::to_string(line);
    text += ')';
  }
  text += '\n';
  return QRVSysTraceEmit(text);
}

int QRVSysTrace::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = Write("Info", nullptr, 0, format, args);
  va_end(args);
  return rc;
}

int QRVSysTrace::Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = Write("Warning", nullptr, 0, format, args);
  va_end(args);
  return rc;
}

int QRVSysTrace::Error(const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // An Error always names its place, even when the caller gave no file.
  const int rc = Write("Error", file == nullptr ? "?" : file, line, format, args);
  va_end(args);
  return rc;
}

int QRVSysTraceCreate__(QRVSysTrace** trace, const char* name) {
  if (trace == nullptr) {
    return -1;
  }
  *trace = nullptr;
  if (name == nullptr) {
    return -1;
  }
  *trace = new (std::nothrow) QRVSysTrace(name);
  return *trace == nullptr ? -1 : 0;
}

int QRVSysTraceDestroy__(QRVSysTrace** trace) {
  if (trace == nullptr || *trace == nullptr) {
    return -1;
  }
  delete *trace;
  *trace = nullptr;
  return 0;
}
