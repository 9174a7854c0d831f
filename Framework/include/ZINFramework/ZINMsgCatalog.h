// SPDX-License-Identifier: MIT
// Message catalogs: JSON objects key -> text, one file "<catalog>.json" per language folder.
// Folders: those of ZIN_MSGCATALOG_PATH (colon-separated) when it is set, and then only those;
// otherwise the installed share folder, or the source tree's resources/msg for a build that is not
// installed. Language from LC_ALL, LC_MESSAGES, LANG ("fr_FR.UTF-8" tries fr_FR, then fr), then en.
// On Windows the list is ';'-separated, the folder otherwise ..\share\QRVSysIRSendReportUI\msg
// beside ZINFramework.dll, and without those variables the user's display languages ("fr-FR"
// tries fr_FR, then fr) come before en.
// Anything at a catalog's name that is not a regular file (a folder, a FIFO, a device) is no
// catalog; it is never waited on.
#pragma once

#include <string>
#include <vector>

#include "ZINFramework/ZINExport.h"
#include "ZINFramework/ZINString.h"

class ZINCORE_EXPORT ZINMsgCatalog {
 public:
  // The catalog's text for `key`, with "%1".."%9" replaced by the parameters, or `defaultText`
  // (parameters replaced too) when no catalog has the key. `parameters` may be null when `count`
  // is 0; `extra` is unused. A catalog file that is not a JSON object of texts is skipped with one
  // Warning trace naming the file.
  static ZINUnicodeString BuildMessage(const ZINString& catalog, const ZINString& key,
                                       const ZINUnicodeString* parameters, int count,
                                       const ZINUnicodeString& defaultText, const ZINString* extra);

  // The languages BuildMessage tries, in its order: the user's ("de_AT", then "de"), then "en".
  static std::vector<std::string> Languages();
  // The catalog's own text for `key` in `language` alone (every folder searched, in order),
  // without its parameters filled in; false when no catalog file of that language has the key.
  // Leaves the language the toolkit lays its windows out in as it was.
  static bool LookUp(const ZINString& catalog, const ZINString& key, const std::string& language,
                     ZINUnicodeString& text);
  // `text` with "%1".."%9" replaced by the parameters, as BuildMessage replaces them.
  static ZINUnicodeString FillIn(const ZINUnicodeString& text, const ZINUnicodeString* parameters,
                                 int count);
};
