// SPDX-License-Identifier: MIT
// What unique names take from the system: random bytes, and whether a name is free.
// TempName_posix.cpp and TempName_win.cpp.
#pragma once

#include <cstddef>
#include <string>

// `size` bytes from the system's random source; false when it fails.
bool SystemRandomBytes(unsigned char* out, std::size_t size);

// True when nothing at all (not even a dangling link) has the name `name` in the directory
// `directory` (both UTF-8); false also when that cannot be known.
bool IsFreeName(const std::string& directory, const std::string& name);
