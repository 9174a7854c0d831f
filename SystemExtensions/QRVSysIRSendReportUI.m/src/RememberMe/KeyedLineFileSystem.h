// SPDX-License-Identifier: MIT
// What the keyed line file takes from the system: the writer's stream and the reader's
// descriptor. KeyedLineFile_posix.cpp and KeyedLineFile_win.cpp.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// A new stream on `native` (UTF-8), created or emptied, as a "w" open does; null on failure.
// `*runtimeText` tells who writes the text form: false for a binary stream, to which the writer
// adds the byte-order mark and CR LF itself; true for the runtime's UTF-8 text stream (Windows'
// _wfopen "w,ccs=UTF-8"), which has written the mark already and stores each line feed as CR LF.
std::FILE* KeyedLineCreateStream(const std::string& native, bool* runtimeText);

// Writes UTF-16 text to a stream of the runtime's text form; false when a write fails.
bool KeyedLineWriteRuntimeText(std::FILE* stream, std::u16string_view units);

// A descriptor open for reading on `native` (UTF-8), or -1. Never waits: a FIFO or device at the
// name cannot hold the open up.
int KeyedLineOpenForReading(const std::string& native);
