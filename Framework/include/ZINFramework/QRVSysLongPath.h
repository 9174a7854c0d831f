// SPDX-License-Identifier: MIT
// Windows only: the name form that Windows takes as written, whatever its length. The framework,
// the dialog library and the plug-ins all open files by it.
#pragma once

#include <string>

#include "ZINFramework/ZINExport.h"

// The \\?\ form of an absolute drive path ("C:\..." or "C:/..."), with '\' separators and doubled
// separators made one (the \\?\ form takes '/' as part of a name and a doubled separator as an
// empty component), so that a device name ("CON") or a trailing dot is a name like any other and
// the path may be longer than MAX_PATH. Any other path, and one that holds "." or ".." components
// (which only the plain form resolves), is given as it is.
ZINCORE_EXPORT std::wstring QRVSysLongPath(std::wstring path);
