// SPDX-License-Identifier: MIT
// The files the host writes at a scripted time (--dump, --screenshot), from the interface thread:
// writing one never holds up the dialog. The open never waits (a FIFO that nobody reads fails at
// once, as a file that cannot be created does), and a reader that does not take the bytes within
// kOutputReaderWaitMs fails the write instead of stalling the window.
#pragma once

#include <string>

inline constexpr int kOutputReaderWaitMs = 2000;

// Writes `bytes` as the whole of the file `path` (UTF-8), made or emptied first. Gives true, or
// false with `why` saying in a few words what went wrong; what was written by then stays.
bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string& why);
