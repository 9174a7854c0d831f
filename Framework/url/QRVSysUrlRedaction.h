// SPDX-License-Identifier: MIT
// Server addresses as they may be shown in a trace or a summary. The address is parsed by libcurl
// exactly as a transfer given it as CURLOPT_URL parses it, so what is masked is what libcurl would
// send: any user name, password or login options become one "***" before the host, a query
// becomes "?***", a fragment "#***"; the rest is libcurl's normalised form of the address (a
// scheme libcurl would guess is written out). An address libcurl cannot parse is shown as
// kQRVSysUnparsableAddress, never in part; an empty address stays empty.
//
// Safe to call from any thread; needs no libcurl global initialisation. Throws std::bad_alloc
// when memory is exhausted, nothing else. The framework's own header for the dialog library and
// the reference plug-ins (libZINUrl.so, ZINUrl.dll); not installed.
#pragma once

#include <string>
#include <string_view>

#include "ZINFramework/ZINExport.h"

inline constexpr std::string_view kQRVSysUnparsableAddress = "<unparsable address>";

// UTF-8 in and out: the bytes as libcurl would be given them.
ZINURL_EXPORT std::string QRVSysRedactUrlUtf8(std::string_view address);

// UTF-16 in and out, for texts held as UTF-16. A lone surrogate makes the address unparsable.
ZINURL_EXPORT std::u16string QRVSysRedactUrlUtf16(std::u16string_view address);
// The NUL-terminated `address`; null is taken as empty.
ZINURL_EXPORT std::u16string QRVSysRedactUrlUtf16(const char16_t* address);

// The redactions above under one C name, for a library that loads this one only when it first
// shows an address (QRVSysUrlRedactionOnDemand.h). Never null.
struct QRVSysUrlRedactionEntries {
  std::string (*utf8)(std::string_view address);
  std::u16string (*utf16)(std::u16string_view address);
};
inline constexpr const char* kQRVSysUrlRedactionEntriesName = "QRVSysUrlRedactionGetEntries";
extern "C" ZINURL_EXPORT const QRVSysUrlRedactionEntries* QRVSysUrlRedactionGetEntries();
