// SPDX-License-Identifier: MIT
// The language the message catalogs speak: the toolkit lays its windows out in that language's
// direction. Any thread.
#pragma once

#include <string>

namespace ZINCatalogLanguage {

// The language folder ("ar", "pt_BR") of the catalog file that the most recent lookup found
// first, or "" when that lookup found no catalog file and gave its default text.
std::string InUse();

// True for the languages written from right to left: Arabic, Hebrew, Persian and Urdu, with or
// without a region ("ar_EG", "he-IL").
bool IsRightToLeft(const std::string& language);

}  // namespace ZINCatalogLanguage
