// SPDX-License-Identifier: MIT
// The host's own lines. Names in them come from the command line, the file system or the loader,
// and may hold anything: every line is escaped as the trace escapes its lines, so that nothing in
// it drives the terminal that shows it.
#pragma once

#include <string>

// "QRVSysWatchDogHost: <message>" and a line break, on standard error.
void PrintHostError(const std::string& message);

// `line` and a line break on standard output, flushed at once (a reader follows it as it comes).
void PrintHostLine(const std::string& line);
