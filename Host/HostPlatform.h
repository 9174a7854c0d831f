// SPDX-License-Identifier: MIT
// What the host takes from the system: its arguments, its standard output, the dialog library
// and its own dialog part beside it, and loading those libraries.
#pragma once

#include <string>
#include <vector>

// The program's arguments (without argv[0]) in UTF-8. False, with `error` holding one line, when
// one cannot be given exactly.
bool HostArguments(int argc, char** argv, std::vector<std::string>& args, std::string& error);

// Makes standard output and standard error carry the host's lines byte for byte.
void HostPrepareOutput();

// The dialog library installed or built beside this program.
std::string DefaultDialogLibrary();

// The host's dialog part (HostDialog.h) installed or built with this program.
std::string HostDialogPart();

// Loads the library at `path` (never searched for, never unloaded). Null, with `error` holding one
// line, when it cannot be loaded.
void* LoadDialogLibrary(const std::string& path, std::string& error);

// The exported function `name` of a library LoadDialogLibrary gave, or null.
void* DialogLibraryEntry(void* library, const char* name);

// Ends the process by the POSIX signal `signal` as it would have ended had nobody caught it.
// Returns only where it cannot (on Windows, where no signal ends the session).
void HostEndBySignal(int signal);
