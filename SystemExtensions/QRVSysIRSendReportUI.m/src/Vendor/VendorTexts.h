// SPDX-License-Identifier: MIT
// The texts of a vendor's dialog: the vendor's own texts layered over the shipped catalogs one key
// at a time, and the names put into the texts that say them. Interface thread or any other; the
// configuration must outlive the call.
#pragma once

#include <optional>
#include <string>

#include "VendorConfig.h"
#include "ZINFramework/ZINString.h"

// One text the dialog shows.
struct VendorTextRequest {
  const char* key = nullptr;  // its catalog key
  // The variant of the key that says a name, as "%1", and the name it says; the variant is used
  // only when the name is set.
  const char* namedKey = nullptr;
  ZINUnicodeString namedDefault;
  std::optional<std::string> name;
  // What "%1".."%9" of the key's own text stand for.
  const ZINUnicodeString* parameters = nullptr;
  int count = 0;
};

// The text a dialog with `config` shows for `request`, given `catalogText`, what the catalogs
// alone give for its key (the message catalog's text or its default, parameters filled in).
// Language by language in the catalogs' order ("de_AT", "de", "en"), the first of these is taken:
// the vendor's text of the named variant, the vendor's text of the key, the catalog's named
// variant, the catalog's own text (`catalogText`). When no language has any of them, the named
// variant's default, else `catalogText`.
ZINUnicodeString VendorText(const VendorConfig& config, const char* catalog,
                            const VendorTextRequest& request, const ZINUnicodeString& catalogText);
