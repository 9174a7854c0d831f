// SPDX-License-Identifier: MIT
// The host's UTF-8 texts as the UTF-16 that Windows takes, and Windows' answers as UTF-8.
#pragma once

#include <windows.h>

#include <string>

// The wide form of a UTF-8 text (names, values).
std::wstring HostWide(const std::string& utf8);
// The UTF-8 form of a wide text; false when it holds a lone surrogate, which UTF-8 cannot carry.
bool HostNarrow(const std::wstring& wide, std::string& utf8);
// The full path of `utf8` (relative to the current directory when it is relative); with
// `extended`, in the \\?\ form when it is longer than Windows' plain paths may be.
std::wstring HostFullPath(const std::string& utf8, bool extended);
// The system's one-line message for `error`, without its final line break.
std::string HostErrorText(DWORD error);
