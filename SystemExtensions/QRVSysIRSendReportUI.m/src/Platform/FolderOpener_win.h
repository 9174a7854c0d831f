// SPDX-License-Identifier: MIT
// How the folder opener reaches the shell on Windows, replaceable for tests. Windows only.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

// The call that hands the folder to the shell: ShellExecuteExW unless a test put another in.
using ShellLauncher = BOOL(WINAPI*)(SHELLEXECUTEINFOW* info);

// Puts `launcher` in place of ShellExecuteExW (null puts ShellExecuteExW back) and gives the one
// that was in place. For tests; not while OpenFolder runs on another thread.
ShellLauncher SetShellLauncherForTesting(ShellLauncher launcher);
