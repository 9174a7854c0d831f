// SPDX-License-Identifier: MIT
// What the analysis plug-in's tests do to files that the C++ library does not offer the same way
// on every platform (AnalysisTestFiles_posix.cpp, AnalysisTestFiles_win.cpp). Names are UTF-8.
#pragma once

#include <cstdint>
#include <string>

enum class LinkResult { kMade, kUnsupported, kFailed };
// A symbolic link at `link` to the file `target`. kUnsupported where the system makes none (a
// Windows without the privilege, or Wine); never on POSIX.
LinkResult MakeFileSymlink(const std::string& target, const std::string& link);
// True when `path` is a regular file itself, not a link to one.
bool IsPlainFile(const std::string& path);
bool MakeDirectory(const std::string& path);
bool TruncateFile(const std::string& path, std::uint64_t size);
