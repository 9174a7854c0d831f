// SPDX-License-Identifier: MIT
// Address bytes -> the server-address redaction, as UTF-8 and as UTF-16. Whatever the input, what
// is shown is empty (for an empty input), the unparsable marker, or an address that libcurl reads
// with nothing of a user, password, login options, query or fragment but the masks, and that the
// redaction leaves as it is.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "QRVSysUrlRedaction.h"

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The part of `url`, or "(absent)".
std::string Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
    return "(absent)";
  }
  std::string value(text);
  curl_free(text);
  return value;
}

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void CheckShown(const std::string& address, const std::string& shown) {
  if (address.empty()) {
    Check(shown.empty());
    return;
  }
  if (shown == kQRVSysUnparsableAddress) {
    return;
  }
  const std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  Check(url != nullptr && curl_url_set(url.get(), CURLUPART_URL, shown.c_str(),
                                       CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK);
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    const std::string value = Part(url.get(), part);
    Check(value == "(absent)" || value == "***");
  }
  Check(Part(url.get(), CURLUPART_PASSWORD) == "(absent)");
  Check(Part(url.get(), CURLUPART_OPTIONS) == "(absent)");
  Check(QRVSysRedactUrlUtf8(shown) == shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  CheckShown(address, QRVSysRedactUrlUtf8(address));
  // The same bytes taken as UTF-16 units, lone surrogates included.
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  const std::u16string shownWide = QRVSysRedactUrlUtf16(wide);
  Check(wide.empty() == shownWide.empty());
  return 0;
}
