// SPDX-License-Identifier: MIT
// Where a trace line goes, and its time: the platform's part of the trace.
#pragma once

#include <string>

// The current time in UTC as the trace writes it: "2026-12-23T10:15:30.123Z".
std::string QRVSysTraceTimestamp();

enum class QRVSysTraceEmitted {
  kWritten,  // the whole line reached its destination
  kDropped,  // the destination is there but had no room for the line now (a pipe nobody reads)
  kFailed,   // the destination could not be written at all
};

// Writes one whole line (its final LF included) to the trace's destination: the file named by
// QRVSYS_TRACE_FILE, looked up at every line, else standard error. Never waits on the named
// destination: one that cannot be opened without waiting (a FIFO with no reader) or cannot be
// opened at all is no destination, and the line goes to standard error instead (kFailed
// nonetheless: it did not reach the destination named); one that has no room for the whole line
// now drops it.
QRVSysTraceEmitted QRVSysTraceEmit(const std::string& line);
