// SPDX-License-Identifier: MIT
// Where a loaded module (a DLL or the program) lies, for what is looked for beside it.
#pragma once

#include <string>

// The folder of the module that holds `address`, without a final separator; empty when
// `address` is null or no module holds it.
std::wstring ZINFolderOfModule(const void* address);
