// SPDX-License-Identifier: MIT
// Message catalogs: search path, language fallbacks, unusable files, parameters, the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINMsgCatalog.h"
#include "ZINMsgCatalogTestFixture.h"

namespace {

TEST_F(ServicesCatalog, FoldersAreSearchedInOrderAndOnlyThoseOfTheVariable) {
  Put("a", "en", R"({"Only":"from a","Both":"a wins"})");
  Put("b", "en", R"({"Both":"b loses","Later":"from b"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH",
                 List({root_.Join("missing"), "", root_.Join("a"), root_.Join("b"), ""}));
  EXPECT_EQ(Message("Only"), "from a");
  EXPECT_EQ(Message("Both"), "a wins");
  EXPECT_EQ(Message("Later"), "from b");
  EXPECT_EQ(Message("Nowhere"), "(Default) text");

  ScopedEnv empty("ZIN_MSGCATALOG_PATH", "");
  EXPECT_EQ(Message("Only"), "(Default) text");
}

struct LanguageCase {
  const char* name;
  const char* variable;
  const char* value;
  const char* key;
  const char* expected;
};

TEST_F(ServicesCatalog, LanguageFallsBackFromTerritoryToLanguageToEnglish) {
  Put("m", "fr_FR", R"({"K":"fr_FR text"})");
  Put("m", "fr", R"({"K":"fr text","OnlyFr":"fr only"})");
  Put("m", "de", R"({"K":"de text"})");
  Put("m", "en", R"({"K":"en text","OnlyEn":"en only","OnlyFr":"en too"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  const std::vector<LanguageCase> cases = {
      {"territory_first", "LANG", "fr_FR.UTF-8", "K", "fr_FR text"},
      {"language_when_territory_lacks_key", "LANG", "fr_FR.UTF-8", "OnlyFr", "fr only"},
      {"english_when_language_lacks_key", "LANG", "fr_FR.UTF-8", "OnlyEn", "en only"},
      {"language_without_territory_folder", "LANG", "fr_CA.UTF-8", "K", "fr text"},
      {"modifier_cut", "LANG", "de_DE@euro", "K", "de text"},
      {"unknown_language_is_english", "LANG", "ja_JP.UTF-8", "K", "en text"},
      {"c_is_english", "LANG", "C", "K", "en text"},
      {"posix_is_english", "LANG", "POSIX", "K", "en text"},
      {"c_utf8_is_english", "LANG", "C.UTF-8", "K", "en text"},
      {"traversal_is_not_a_language", "LANG", "../m/de", "K", "en text"},
      {"backslash_traversal_is_not_a_language", "LANG", "..\\m\\de", "K", "en text"},
      {"missing_everywhere_is_default", "LANG", "fr_FR.UTF-8", "Missing", "(Default) text"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env(c.variable, c.value);
    EXPECT_EQ(Message(c.key), c.expected);
  }
}

// What a caller that layers its own texts over the catalogs needs: the languages in BuildMessage's
// order, one language's own text, and the parameters filled in the same way.
TEST_F(ServicesCatalog, OneLanguageAloneIsLookedUpInTheOrderOfTheLanguages) {
  Put("m", "fr", R"({"K":"fr text %1"})");
  Put("n", "fr", R"({"K":"second folder","OnlyN":"n text"})");
  Put("m", "en", R"({"K":"en text"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", List({root_.Join("m"), root_.Join("n")}));
  ScopedEnv lang("LANG", "fr_CA.UTF-8");
  EXPECT_EQ(ZINMsgCatalog::Languages(), (std::vector<std::string>{"fr_CA", "fr", "en"}));
  ZINUnicodeString text("unchanged");
  EXPECT_FALSE(ZINMsgCatalog::LookUp(ZINString(kCatalog), ZINString("K"), "fr_CA", text));
  EXPECT_EQ(std::string(text.ConvertToChar()), "unchanged");
  ASSERT_TRUE(ZINMsgCatalog::LookUp(ZINString(kCatalog), ZINString("K"), "fr", text));
  EXPECT_EQ(std::string(text.ConvertToChar()), "fr text %1");  // the first folder's, unfilled
  ASSERT_TRUE(ZINMsgCatalog::LookUp(ZINString(kCatalog), ZINString("OnlyN"), "fr", text));
  EXPECT_EQ(std::string(text.ConvertToChar()), "n text");
  EXPECT_FALSE(ZINMsgCatalog::LookUp(ZINString(kCatalog), ZINString("OnlyN"), "en", text));
  EXPECT_FALSE(ZINMsgCatalog::LookUp(ZINString(kCatalog), ZINString("K"), "../m/fr", text));
  const ZINUnicodeString name("Acme");
  EXPECT_EQ(
      std::string(
          ZINMsgCatalog::FillIn(ZINUnicodeString("%1 and %2, 100%"), &name, 1).ConvertToChar()),
      "Acme and %2, 100%");
  EXPECT_EQ(Message("K", "", {name}), "fr text Acme");
}

TEST_F(ServicesCatalog, LcAllThenLcMessagesThenLang) {
  Put("m", "fr", R"({"K":"fr"})");
  Put("m", "de", R"({"K":"de"})");
  Put("m", "en", R"({"K":"en"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  ScopedEnv lang("LANG", "en_US.UTF-8");
  EXPECT_EQ(Message("K"), "en");
  ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
  EXPECT_EQ(Message("K"), "de");
  ScopedEnv all("LC_ALL", "fr_FR.UTF-8");
  EXPECT_EQ(Message("K"), "fr");
}

TEST_F(ServicesCatalog, LanguageIsPreferredOverFolderOrder) {
  Put("a", "en", R"({"K":"english in a"})");
  Put("b", "fr", R"({"K":"french in b"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", List({root_.Join("a"), root_.Join("b")}));
  ScopedEnv lang("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(Message("K"), "french in b");
}

struct BadFileCase {
  const char* name;
  std::string json;
};

TEST_F(ServicesCatalog, UnusableFileGivesDefaultWithOneWarningNamingIt) {
  const std::vector<BadFileCase> cases = {
      {"invalid_json", R"({"K": "unterminated)"},
      {"array", R"(["K", "text"])"},
      {"number_value", R"({"K": "text", "N": 3})"},
      {"object_value", R"({"K": {"nested": "x"}})"},
      {"null_value", R"({"K": null})"},
      {"boolean_value", R"({"K": true})"},
      {"array_value", R"({"K": ["x"]})"},
      {"string_document", R"("K")"},
      {"second_document", R"({"K": "a"} {"K": "b"})"},
      {"trailing_comma", R"({"K": "a",})"},
      {"empty_file", ""},
      // What JSON does not allow: a raw control character in a text, half a surrogate pair,
      // and anything after a NUL byte (which must not end the reading early).
      {"raw_tab_in_text", "{\"K\": \"a\tb\"}"},
      {"lone_surrogate_escape", R"({"K": "\ud800"})"},
      {"nul_then_garbage", std::string("{\"K\": \"a\"}\0garbage", 18)},
      {"invalid_utf8", "{\"K\": \"\xFF\"}"},
      // Deeper than any JSON the product reads may nest, also far deeper.
      {"nested_one_deeper_than_the_bound",
       "{\"K\": " + std::string(64, '[') + std::string(64, ']') + "}"},
      {"nested_ten_thousand_levels", std::string(10000, '[') + std::string(10000, ']')},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(c.name, "en", c.json);
    ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join(c.name));
    TraceCapture trace;
    EXPECT_EQ(Message("K"), "(Default) text");
    EXPECT_EQ(Message("K"), "(Default) text");
    const std::vector<std::string> lines = trace.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" ZINFramework Warning: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
  }
}

TEST_F(ServicesCatalog, WellFormedOdditiesAreRead) {
  const std::vector<BadFileCase> cases = {
      {"byte_order_mark", "\xEF\xBB\xBF{\"K\": \"text\"}"},
      {"white_space_around", " \r\n\t{\"K\": \"text\"} \r\n"},
      {"last_of_two_keys_wins", R"({"K": "first", "K": "text"})"},
      {"empty_key_beside", R"({"": "empty", "K": "text"})"},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.name, "en", c.json);
    ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join(c.name));
    TraceCapture trace;
    EXPECT_EQ(Message("K"), "text");
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{});
  }
}

TEST_F(ServicesCatalog, UnusableFileDoesNotHideTheNextFolder) {
  Put("bad", "en", "not json");
  Put("good", "en", R"({"K":"good text"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", List({root_.Join("bad"), root_.Join("good")}));
  EXPECT_EQ(Message("K"), "good text");
}

TEST_F(ServicesCatalog, AFolderAtTheCatalogsNameIsNoCatalog) {
  std::filesystem::create_directories(FsPath(CatalogFile("folder", "en")));
  Put("next", "en", R"({"K":"next folder"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", List({root_.Join("folder"), root_.Join("next")}));
  TraceCapture trace;
  EXPECT_EQ(Message("K"), "next folder");
  EXPECT_TRUE(trace.Lines().empty()) << "a missing catalog, not an unusable one";
}

TEST_F(ServicesCatalog, ParametersAreReplacedInCatalogTextAndInDefault) {
  Put("m", "en", R"({"K":"%2 of %1, 100%, %9 stays, %1 again"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  const std::vector<ZINUnicodeString> parameters = {ZINUnicodeString("one"),
                                                    ZINUnicodeString("t\xC3\xA9o %1")};
  EXPECT_EQ(Message("K", "unused", parameters), "t\xC3\xA9o %1 of one, 100%, %9 stays, one again");
  EXPECT_EQ(Message("Missing", "(Default) %1/%2", parameters), "(Default) one/t\xC3\xA9o %1");
  EXPECT_EQ(Message("Missing", "(Default) %1"), "(Default) %1");
}

TEST_F(ServicesCatalog, TextsAreUtf8AndEscapesDecoded) {
  Put("m", "en",
      R"({"K":"Envoy\u00e9 \u2192 caf\u00e9 \ud83d\ude00", "Raw":"été",)"
      R"( "Esc":"a\"b\\c\/d\n\te"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  EXPECT_EQ(Message("K"), "Envoy\xC3\xA9 \xE2\x86\x92 caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(Message("Raw"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Message("Esc"), "a\"b\\c/d\n\te");
}

TEST_F(ServicesCatalog, ChangedFileIsReadAgain) {
  const std::string file = Put("m", "en", R"({"K":"first"})");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  EXPECT_EQ(Message("K"), "first");
  const auto written = std::filesystem::last_write_time(FsPath(file));
  ASSERT_TRUE(WriteFile(file, R"({"K":"after"})"));  // same size: only the time differs
  std::filesystem::last_write_time(FsPath(file), written - std::chrono::hours(24));
  EXPECT_EQ(Message("K"), "after");
}

TEST_F(ServicesCatalog, CatalogNameCannotLeaveTheLanguageFolder) {
  Put("m", "en", R"({"K":"inside"})", "Inner");
  ScopedEnv path("ZIN_MSGCATALOG_PATH", root_.Join("m"));
  EXPECT_EQ(Message("K", "dflt", {}, "Inner"), "inside");
  for (const char* name : {"../en/Inner", "", ".", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Message("K", "dflt", {}, name), "dflt");
  }
}

}  // namespace
