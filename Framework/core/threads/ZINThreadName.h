// SPDX-License-Identifier: MIT
// The system's name of the calling thread, set in the platform's own way.
#pragma once

#include <string>

// `name` is UTF-8 and at most 15 bytes (cut by the caller).
void ZINSetCurrentThreadName(const std::string& name);
