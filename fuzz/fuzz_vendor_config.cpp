// SPDX-License-Identifier: MIT
// File bytes -> the vendor's configuration of the dialog. Whatever the bytes, the reader either
// refuses them with a reason and keeps nothing, or gives a configuration that holds only what it
// checks: texts for the dialog's own keys, an http(s) privacy address, an absolute program, a
// time within its bounds; and the same bytes always give the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DialogTexts.h"
#include "VendorConfig.h"

namespace {

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool Same(const VendorConfig& a, const VendorConfig& b) {
  return a.file == b.file && a.vendorName == b.vendorName &&
         a.applicationName == b.applicationName && a.privacyUrl == b.privacyUrl &&
         a.texts == b.texts && a.restart == b.restart && a.comment == b.comment &&
         a.email == b.email && a.outcome == b.outcome && a.outcomeSeconds == b.outcomeSeconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  VendorConfig config;
  VendorConfigRefusal refusal;
  const bool read = ParseVendorConfig(text, "fuzz.json", &IsCatalogKey, config, refusal);
  Require(refusal.file == "fuzz.json");
  if (!read) {
    Require(!refusal.why.empty());
    Require(Same(config, VendorConfig()));
    return 0;
  }
  Require(config.file == "fuzz.json");
  for (const auto& [language, texts] : config.texts) {
    Require(!language.empty());
    for (const auto& [key, value] : texts) {
      Require(IsCatalogKey(key));
    }
  }
  if (config.privacyUrl) {
    const std::string& url = *config.privacyUrl;
    std::string scheme = url.substr(0, url.find("://"));
    for (char& c : scheme) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    Require(url.find("://") != std::string::npos && (scheme == "http" || scheme == "https"));
    for (unsigned char c : url) {
      Require(c > 0x20 && c != 0x7f);
    }
  }
  if (!config.restart.empty()) {
    Require(config.restart[0][0] == '/');
    for (const std::string& argument : config.restart) {
      Require(argument.find('\0') == std::string::npos);
    }
  }
  Require(config.outcomeSeconds >= kOutcomeSecondsLeast &&
          config.outcomeSeconds <= kOutcomeSecondsMost);
  Require(!config.vendorName || !config.vendorName->empty());
  VendorConfig again;
  VendorConfigRefusal refusedAgain;
  Require(ParseVendorConfig(text, "fuzz.json", &IsCatalogKey, again, refusedAgain));
  Require(Same(config, again));
  return 0;
}
