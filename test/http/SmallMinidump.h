// SPDX-License-Identifier: MIT
// Test helper: a small valid minidump: header, stream directory, an empty thread and module list
// and a system information stream (x86-64, Linux).
#pragma once

#include <string>

std::string SmallMinidump();
