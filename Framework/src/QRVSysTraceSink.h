// Where a trace line goes, and its time: the platform's part of the trace.
#pragma once

#include <string>

// The current time in UTC as the trace writes it: "2026-12-23T10:15:30.123Z".
std::string QRVSysTraceTimestamp();

// Writes one whole line (its final LF included) to the trace's destination: the file named by
// QRVSYS_TRACE_FILE, looked up at every line, else standard error. 0 on success, -1 otherwise.
int QRVSysTraceEmit(const std::string& line);
