// SPDX-License-Identifier: MIT
// printf-style formatting shared by the trace, ZINUnicodeString::BuildFromNum and callers that
// write UTF-16 text. One engine, two flavours of string argument:
//  - narrow flavour: "%s" takes a const char* (UTF-8), "%ls" a const char16_t*;
//  - wide flavour:   "%s" and "%ls" take a const char16_t*, "%hs" a const char*.
// Every other conversion (d i u o x X c e E f F g G a A p %, flags, width, precision, length
// modifiers hh h l ll j z t L, '*') follows the C library. "%n" is never honoured. A null string
// argument prints "(null)".
#pragma once

#include <cstdarg>
#include <string>

#include "ZINFramework/ZINExport.h"

ZINCORE_EXPORT std::string ZINFormatNarrowV(const char* format, va_list args);
ZINCORE_EXPORT std::string ZINFormatNarrow(const char* format, ...);
ZINCORE_EXPORT std::u16string ZINFormatWideV(const char16_t* format, va_list args);
ZINCORE_EXPORT std::u16string ZINFormatWide(const char16_t* format, ...);
