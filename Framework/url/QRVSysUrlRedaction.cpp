#include "QRVSysUrlRedaction.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace {

// The flags libcurl's easy interface parses CURLOPT_URL with (no CURLOPT_DEFAULT_PROTOCOL,
// user names allowed, dot segments removed): an address without a scheme is guessed at, and any
// scheme is parsed, whether or not this libcurl supports it.
constexpr unsigned int kTransferParseFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;
constexpr const char* kMask = "***";

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Whether `part` is present at all (an empty user name counts: it is still sent).
bool HasPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(url, part, &text, 0);
  curl_free(text);
  if (code == CURLUE_OUT_OF_MEMORY) {
    throw std::bad_alloc();
  }
  return code == CURLUE_OK;
}

void SetPart(CURLU* url, CURLUPart part, const char* value) {
  if (curl_url_set(url, part, value, 0) == CURLUE_OUT_OF_MEMORY) {
    throw std::bad_alloc();
  }
}

// Strict UTF-16 to UTF-8: nullopt for a lone surrogate, which names no character.
std::optional<std::string> ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (char32_t{text[++i]} - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return std::nullopt;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// UTF-8 to UTF-16 for a shown text; a byte that starts no valid sequence becomes U+FFFD (it can
// only come from an input that was not valid UTF-8 itself).
std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      least = 0x10000;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (valid && length > 1 &&
        (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string RedactOnce(std::string_view address) {
  if (address.empty()) {
    return std::string();
  }
  // libcurl takes a C string: an address with a NUL in it is not one libcurl could be given.
  if (address.find('\0') != std::string_view::npos) {
    return std::string(kQRVSysUnparsableAddress);
  }
  const CurlUrl url(curl_url());
  if (!url) {
    throw std::bad_alloc();
  }
  const std::string text(address);
  const CURLUcode parsed =
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), kTransferParseFlags);
  if (parsed == CURLUE_OUT_OF_MEMORY) {
    throw std::bad_alloc();
  }
  if (parsed != CURLUE_OK) {
    return std::string(kQRVSysUnparsableAddress);
  }
  bool userInfo = false;
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    if (HasPart(url.get(), part)) {
      userInfo = true;
      SetPart(url.get(), part, nullptr);
    }
  }
  // One mask for all of it, so that not even the shape of the credentials shows.
  if (userInfo) {
    SetPart(url.get(), CURLUPART_USER, kMask);
  }
  for (const CURLUPart part : {CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    if (HasPart(url.get(), part)) {
      SetPart(url.get(), part, kMask);
    }
  }
  char* shown = nullptr;
  const CURLUcode got = curl_url_get(url.get(), CURLUPART_URL, &shown, 0);
  const std::unique_ptr<char, decltype(&curl_free)> owned(shown, &curl_free);
  if (got == CURLUE_OUT_OF_MEMORY) {
    throw std::bad_alloc();
  }
  if (got != CURLUE_OK || shown == nullptr) {
    return std::string(kQRVSysUnparsableAddress);
  }
  return std::string(shown);
}

}  // namespace

std::string QRVSysRedactUrlUtf8(std::string_view address) {
  // libcurl's normal form of an address can normalise once more when it is read again
  // ("http://%30/..." first gives a host "0", which then reads as 0.0.0.0): the redaction is
  // repeated until it stands, so that what is shown is what it would show of itself.
  std::string shown = RedactOnce(address);
  for (int round = 0; round < 4 && !shown.empty() && shown != kQRVSysUnparsableAddress; ++round) {
    std::string again = RedactOnce(shown);
    if (again == shown) {
      break;
    }
    shown = std::move(again);
  }
  return shown;
}

std::u16string QRVSysRedactUrlUtf16(std::u16string_view address) {
  const std::optional<std::string> utf8 = ToUtf8(address);
  if (!utf8) {
    return ToUtf16(kQRVSysUnparsableAddress);
  }
  return ToUtf16(QRVSysRedactUrlUtf8(*utf8));
}

std::u16string QRVSysRedactUrlUtf16(const char16_t* address) {
  return QRVSysRedactUrlUtf16(address == nullptr ? std::u16string_view()
                                                 : std::u16string_view(address));
}

const QRVSysUrlRedactionEntries* QRVSysUrlRedactionGetEntries() {
  static constexpr QRVSysUrlRedactionEntries kEntries = {
      [](std::string_view address) { return QRVSysRedactUrlUtf8(address); },
      [](std::u16string_view address) { return QRVSysRedactUrlUtf16(address); }};
  return &kEntries;
}
