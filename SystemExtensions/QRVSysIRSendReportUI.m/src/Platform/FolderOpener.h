// SPDX-License-Identifier: MIT
// Shows a folder in the user's file browser, or a web address in the user's browser.
#pragma once

#include <sys/types.h>

#include <cstdint>

inline constexpr std::int32_t kOpenFolderOk = 0;
inline constexpr std::int32_t kOpenFolderFailed = -1;

// Starts the program named by QRVSYS_OPEN_COMMAND (when set and not empty), else xdg-open, with
// `folder` (UTF-16) as its only argument. No shell sees the folder; the program is not waited for
// and is reaped in the background, so no zombie is left. Gives 0 when the program was started
// (its pid in `*spawned` when that is not null), -1 when `folder` is null or empty or the program
// could not be started. Any thread.
// On Windows the shell opens the folder (ShellExecuteExW, verb "open", the folder as the file; no
// command line); `*spawned` gets the id of a process it started, or 0 when it handed the folder to
// a browser that runs already. QRVSYS_OPEN_COMMAND is not read there.
std::int32_t OpenFolder(const char16_t* folder, pid_t* spawned = nullptr);

// The same opener, the same way, with the web address `address` (UTF-16) as its only argument;
// on Windows the shell opens it (the address as the file). Gives -1 when `address` is null or
// empty, has no UTF-8 form or could not be handed over.
std::int32_t OpenAddress(const char16_t* address, pid_t* spawned = nullptr);
