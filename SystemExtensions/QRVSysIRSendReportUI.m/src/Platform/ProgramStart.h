// SPDX-License-Identifier: MIT
// Starts a program of its own, apart from this process: the vendor's application again, once the
// dialog has ended.
#pragma once

#include <string>
#include <vector>

// Starts `arguments[0]`, an absolute path (never looked for along a search path and never given
// to a shell), with exactly `arguments` as its arguments: in a session of its own, its standard
// input, output and error on the null device, none of this process's other files or handles, and
// the environment of this process. It is not waited for, and no zombie of it is left. True once
// it runs; false with `why` (the system's reason) when it could not be started. Any thread.
// POSIX: posix_spawn with POSIX_SPAWN_SETSID and the descriptors from 3 up closed in the child.
// Windows: CreateProcessW as a detached process, the NUL handles its only inherited ones, each
// argument quoted as CommandLineToArgvW reads it back.
bool StartProgram(const std::vector<std::string>& arguments, std::string& why);
