// SPDX-License-Identifier: MIT
// Windows only: the system's words for an error, as the plug-ins and the dialog library give them
// in their traces and answers.
#pragma once

#include <string>

#include "ZINFramework/ZINExport.h"

// The system's words for the Windows error `error` (a DWORD) in UTF-8, without the line break and
// full stop they end with; "error N" when the system has none.
ZINCORE_EXPORT std::string QRVSysErrorText(unsigned long error);
