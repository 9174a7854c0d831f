// SPDX-License-Identifier: MIT
// Text made fit for one line of a terminal: the one escaping of the trace's lines and of every
// line the product prints. Nothing that a terminal acts on stays raw (ESC, CSI and the other
// controls start escape sequences): LF and CR become \n and \r, every other C0 control and DEL
// \xNN, a C1 control (U+0080..U+009F, in UTF-8 the bytes C2 80 to C2 9F) its code point \u00NN,
// hex digits in lower case. Every other byte is kept as it is, invalid UTF-8 and backslashes
// included, so that escaping an escaped text changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "ZINFramework/ZINExport.h"

ZINCORE_EXPORT std::string QRVSysEscapeControls(std::string_view text);
