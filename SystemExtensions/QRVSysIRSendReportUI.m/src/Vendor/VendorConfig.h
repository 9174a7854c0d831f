// SPDX-License-Identifier: MIT
// The vendor's configuration of the dialog: a JSON object that a vendor ships beside the dialog
// library (or names by QRVSYS_UI_CONFIG) to give the dialog their names, their own texts, the
// address of their privacy policy and a restart of their application. Every key is optional. A
// file that is not valid JSON, a key the dialog does not know, a value of the wrong type or range,
// a text for a key no catalog of the dialog has, an address that is not http(s) or a restart that
// is not an absolute program is refused as a whole, never partly used. Knows no widget.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a configuration may set, as read. Texts are UTF-8.
struct VendorConfig {
  std::string file;  // the file it was read from
  std::optional<std::string> vendorName;
  std::optional<std::string> applicationName;
  std::optional<std::string> privacyUrl;  // http or https
  // language ("de", "pt_BR") -> catalog key -> text, layered over the shipped catalogs
  std::map<std::string, std::map<std::string, std::string>> texts;
  // The program (an absolute path) and its arguments; empty: no restart is offered.
  std::vector<std::string> restart;
  // Read and checked here for the person's comment, contact address and the outcome of a send,
  // which read them from this struct; nothing else in the dialog uses them.
  bool comment = false;
  bool email = false;
  bool outcome = false;
  long long outcomeSeconds = 10;
};

inline constexpr long long kOutcomeSecondsLeast = 1;
inline constexpr long long kOutcomeSecondsMost = 600;

// Why a configuration is not used: the file and a phrase that names the key ("key 'texts.de':
// ...") or the place in the file where it stops being JSON.
struct VendorConfigRefusal {
  std::string file;
  std::string why;
};

// Whether `key` is a key of the dialog's catalog, which a text of `texts` may replace.
using CatalogKeyTest = std::function<bool(const std::string& key)>;

enum class VendorConfigFound { kNone, kRead, kRefused };

// The configuration of the file QRVSYS_UI_CONFIG names (when set and not empty), else of
// QRVSysIRSendReportUI.json beside the dialog library. kNone when no file was named and none is
// there; kRefused with `refusal` when the file cannot be read or is not usable (a named file that
// is missing included). Reads the file once per call; interface thread or any other.
VendorConfigFound LoadVendorConfig(const CatalogKeyTest& isCatalogKey, VendorConfig& config,
                                   VendorConfigRefusal& refusal);

// Reads `text` as the configuration found in `file`. False with `refusal` when it is not usable;
// `config` is then the empty configuration.
bool ParseVendorConfig(const std::string& text, const std::string& file,
                       const CatalogKeyTest& isCatalogKey, VendorConfig& config,
                       VendorConfigRefusal& refusal);
