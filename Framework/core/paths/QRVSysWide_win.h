// SPDX-License-Identifier: MIT
// UTF-8 names of the framework as the UTF-16 names Windows opens, and back. Exported from the
// core for the framework's other libraries, not part of the public headers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/ZINExport.h"
#include "ZINFramework/ZINString.h"

// The wide form of `utf8`. Paths reach here from QRVSysNativePath, whose conversion is exact, so
// nothing is replaced on the way back. An absolute drive path (C:\...) is given in its \\?\ form
// with '\' separators, so that it may be longer than MAX_PATH; a path that holds "." or ".."
// components keeps its plain form, which Windows resolves as written.
ZINCORE_EXPORT std::wstring QRVSysWide(const std::string& utf8);
// The wide form, never extended (for names and environment values).
ZINCORE_EXPORT std::wstring QRVSysWideText(const std::string& utf8);
// The UTF-8 form of a wide text; false when it holds a lone surrogate.
ZINCORE_EXPORT bool QRVSysNarrowExact(const std::wstring& wide, std::string& utf8);
// A status of QRVSysStatus for a Windows error.
ZINCORE_EXPORT std::int32_t QRVSysStatusFromError(DWORD error);
