// SPDX-License-Identifier: MIT
// The redaction of QRVSysUrlRedaction.h for a library that shows an address only now and then
// (the dialog, in a trace line after a send): libZINUrl, and libcurl with it, is loaded from the
// framework's own folder by the first call, not when the library that calls is loaded. Same
// results as QRVSysUrlRedaction.h, from any thread. Should libZINUrl not load, no address is ever
// shown in part: every one that is not empty is kQRVSysUnparsableAddress, and
// QRVSysUrlRedactionLoadFailure says why.
#pragma once

#include <string>
#include <string_view>

#include "QRVSysUrlRedaction.h"  // kQRVSysUnparsableAddress

std::string QRVSysRedactUrlUtf8OnDemand(std::string_view address);
std::u16string QRVSysRedactUrlUtf16OnDemand(std::u16string_view address);
// The NUL-terminated `address`; null is taken as empty.
std::u16string QRVSysRedactUrlUtf16OnDemand(const char16_t* address);

// Empty when libZINUrl loads (this call loads it if no redaction has yet); else the loader's
// account of why it did not.
std::string QRVSysUrlRedactionLoadFailure();
