// SPDX-License-Identifier: MIT
// The language the message catalogs speak: the toolkit lays its windows out in that language's
// direction. Any thread. Exported from the core for the toolkit, not part of the public headers.
#pragma once

#include <string>

#include "ZINFramework/ZINExport.h"

namespace ZINCatalogLanguage {

// The language folder ("ar", "pt_BR") of the catalog file that the most recent lookup found
// first, or "" when that lookup found no catalog file and gave its default text.
ZINCORE_EXPORT std::string InUse();

// True for the languages written from right to left: Arabic, Hebrew, Persian and Urdu, with or
// without a region ("ar_EG", "he-IL").
ZINCORE_EXPORT bool IsRightToLeft(const std::string& language);

}  // namespace ZINCatalogLanguage
