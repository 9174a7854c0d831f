#include "VendorConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "VendorConfigSystem.h"

namespace {

bool AnyOfTwoKeys(const std::string& key) {
  return key == "MainTitle" || key == "ReportDoSendYESLabel";
}

#ifdef _WIN32
constexpr const char* kProgram = "C:\\\\Program Files\\\\Acme\\\\draw.exe";
constexpr const char* kProgramRead = "C:\\Program Files\\Acme\\draw.exe";
#else
constexpr const char* kProgram = "/opt/acme/bin/draw";
constexpr const char* kProgramRead = kProgram;
#endif

TEST(VendorConfigTest, readsEveryKey) {
  const std::string text = std::string(R"({
    "vendorName": "Acme",
    "applicationName": "Acme Draw",
    "privacyUrl": "https://acme.example/privacy?lang=en",
    "texts": {"de": {"MainTitle": "Acme-Bericht"}, "pt_BR": {"ReportDoSendYESLabel": "Enviar"}},
    "restart": [")") + kProgram +
                           R"j(", "--reopen", "a; $(rm -rf x)", ""],
    "comment": true, "email": false, "outcome": true, "outcomeSeconds": 600
  })j";
  VendorConfig config;
  VendorConfigRefusal refusal;
  ASSERT_TRUE(ParseVendorConfig(text, "acme.json", &AnyOfTwoKeys, config, refusal)) << refusal.why;
  EXPECT_EQ(config.file, "acme.json");
  EXPECT_EQ(config.vendorName, "Acme");
  EXPECT_EQ(config.applicationName, "Acme Draw");
  EXPECT_EQ(config.privacyUrl, "https://acme.example/privacy?lang=en");
  EXPECT_EQ(config.texts.at("de").at("MainTitle"), "Acme-Bericht");
  EXPECT_EQ(config.texts.at("pt_BR").at("ReportDoSendYESLabel"), "Enviar");
  EXPECT_EQ(config.restart,
            (std::vector<std::string>{kProgramRead, "--reopen", "a; $(rm -rf x)", ""}));
  EXPECT_TRUE(config.comment);
  EXPECT_FALSE(config.email);
  EXPECT_TRUE(config.outcome);
  EXPECT_EQ(config.outcomeSeconds, 600);
}

TEST(VendorConfigTest, anEmptyObjectSetsNothing) {
  VendorConfig config;
  VendorConfigRefusal refusal;
  ASSERT_TRUE(ParseVendorConfig("{}", "f", &AnyOfTwoKeys, config, refusal));
  EXPECT_FALSE(config.vendorName || config.applicationName || config.privacyUrl);
  EXPECT_TRUE(config.texts.empty());
  EXPECT_TRUE(config.restart.empty());
  EXPECT_FALSE(config.comment || config.email || config.outcome);
  EXPECT_EQ(config.outcomeSeconds, 10);
}

struct RefusedCase {
  const char* name;
  std::string text;
  std::string why;  // the whole reason, or its beginning when it ends in "..."
};

// Shown in the listed test names as its name, not as its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class VendorConfigRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(VendorConfigRefusedTest, isRefusedWholeWithTheKeyNamed) {
  const RefusedCase& c = GetParam();
  VendorConfig config;
  VendorConfigRefusal refusal;
  EXPECT_FALSE(ParseVendorConfig(c.text, "/opt/acme/QRVSysIRSendReportUI.json", &AnyOfTwoKeys,
                                 config, refusal));
  EXPECT_EQ(refusal.file, "/opt/acme/QRVSysIRSendReportUI.json");
  const bool prefix = c.why.size() > 3 && c.why.substr(c.why.size() - 3) == "...";
  if (prefix) {
    EXPECT_EQ(refusal.why.substr(0, c.why.size() - 3), c.why.substr(0, c.why.size() - 3))
        << refusal.why;
  } else {
    EXPECT_EQ(refusal.why, c.why);
  }
  // Nothing of a refused file is kept, not even what came before its fault.
  EXPECT_FALSE(config.vendorName);
  EXPECT_TRUE(config.texts.empty());
  EXPECT_TRUE(config.restart.empty());
  EXPECT_TRUE(config.file.empty());
}

const std::string kDeep = std::string(65, '[') + std::string(65, ']');

INSTANTIATE_TEST_SUITE_P(
    Faults, VendorConfigRefusedTest,
    testing::Values(
        RefusedCase{"not_json", "{\"vendorName\": ",
                    "not valid JSON at offset 16: syntax error while parsing value - unexpected "
                    "end of input; ..."},
        RefusedCase{"empty_file", "", "not valid JSON at offset 1: ..."},
        RefusedCase{"too_deep", "{\"texts\": " + kDeep + "}",
                    "not valid JSON for it: nested deeper than 64 levels"},
        RefusedCase{"not_an_object", "[\"Acme\"]",
                    "not valid JSON for it: an object of settings is expected"},
        RefusedCase{"number_beyond_a_double", R"({"outcomeSeconds": 1e400})",
                    "not valid JSON for it: number overflow parsing '1e400'"},
        RefusedCase{"unknown_key", R"({"vendorName": "Acme", "vendorname": "Acme"})",
                    "key 'vendorname': not a known key"},
        RefusedCase{"name_not_text", R"({"vendorName": 3})",
                    "key 'vendorName': a text is expected"},
        RefusedCase{"empty_name", R"({"applicationName": ""})",
                    "key 'applicationName': a text is expected; leave the key out for none"},
        RefusedCase{"texts_not_object", R"({"texts": ["de"]})",
                    "key 'texts': an object of languages is expected"},
        RefusedCase{"language_with_a_dash", R"({"texts": {"de-AT": {}}})",
                    "key 'texts.de-AT': a language is named as the catalogs' folders are, as "
                    "'de' or 'pt_BR'"},
        RefusedCase{"language_not_object", R"({"texts": {"de": "Acme"}})",
                    "key 'texts.de': an object of catalog keys and texts is expected"},
        RefusedCase{"unknown_catalog_key", R"({"texts": {"de": {"MainTitel": "Acme"}}})",
                    "key 'texts.de.MainTitel': not a key of the dialog's catalog"},
        RefusedCase{"text_not_text", R"({"texts": {"en": {"MainTitle": null}}})",
                    "key 'texts.en.MainTitle': a text is expected"},
        RefusedCase{"privacy_ftp", R"({"privacyUrl": "ftp://acme.example/privacy"})",
                    "key 'privacyUrl': an http or https address is expected"},
        RefusedCase{"privacy_script", R"j({"privacyUrl": "javascript:alert(1)"})j",
                    "key 'privacyUrl': an http or https address is expected"},
        RefusedCase{"privacy_no_host", R"({"privacyUrl": "https:///privacy"})",
                    "key 'privacyUrl': an http or https address is expected"},
        RefusedCase{"privacy_space", R"({"privacyUrl": "https://acme.example/a b"})",
                    "key 'privacyUrl': an http or https address is expected"},
        RefusedCase{"privacy_markup", R"({"privacyUrl": "https://acme.example/</a><a>x"})",
                    "key 'privacyUrl': an http or https address is expected"},
        RefusedCase{"privacy_no_scheme", R"({"privacyUrl": "acme.example/privacy"})",
                    "key 'privacyUrl': an http or https address is expected"},
        RefusedCase{"restart_not_array", R"({"restart": "/opt/acme/bin/draw"})",
                    "key 'restart': an array of the program and its arguments is expected"},
        RefusedCase{"restart_empty", R"({"restart": []})",
                    "key 'restart': an array of the program and its arguments is expected"},
        RefusedCase{"restart_searched_program", R"({"restart": ["draw", "--reopen"]})",
                    "key 'restart[0]': the program is named by its absolute path, never looked "
                    "for"},
        RefusedCase{"restart_relative_program", R"({"restart": ["bin/draw"]})",
                    "key 'restart[0]': the program is named by its absolute path, never looked "
                    "for"},
        RefusedCase{"restart_argument_not_text",
                    std::string(R"({"restart": [")") + kProgram + R"(", 1]})",
                    "key 'restart[1]': a text is expected"},
        RefusedCase{"restart_argument_with_nul",
                    std::string(R"({"restart": [")") + kProgram + R"(", "a\u0000b"]})",
                    "key 'restart[1]': a text without a NUL character is expected"},
        RefusedCase{"comment_not_boolean", R"({"comment": "yes"})",
                    "key 'comment': true or false is expected"},
        RefusedCase{"email_not_boolean", R"({"email": 1})",
                    "key 'email': true or false is expected"},
        RefusedCase{"outcome_not_boolean", R"({"outcome": null})",
                    "key 'outcome': true or false is expected"},
        RefusedCase{"outcome_seconds_zero", R"({"outcomeSeconds": 0})",
                    "key 'outcomeSeconds': a whole number from 1 to 600 is expected"},
        RefusedCase{"outcome_seconds_too_many", R"({"outcomeSeconds": 601})",
                    "key 'outcomeSeconds': a whole number from 1 to 600 is expected"},
        RefusedCase{"outcome_seconds_fraction", R"({"outcomeSeconds": 10.5})",
                    "key 'outcomeSeconds': a whole number from 1 to 600 is expected"},
        RefusedCase{"outcome_seconds_text", R"({"outcomeSeconds": "10"})",
                    "key 'outcomeSeconds': a whole number from 1 to 600 is expected"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The file itself: named by the variable, else none is there (this program's folder has none).
class VendorConfigFileTest : public testing::Test {
 protected:
  void Load(VendorConfigFound expected) {
    const VendorConfigFound found = LoadVendorConfig(&AnyOfTwoKeys, config_, refusal_);
    EXPECT_EQ(found, expected) << refusal_.why;
  }
  ScopedTempDir tmp_;
  VendorConfig config_;
  VendorConfigRefusal refusal_;
};

TEST_F(VendorConfigFileTest, withoutTheVariableAndWithoutAFileBesideTheLibraryThereIsNone) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty variable" : "no variable");
    std::optional<ScopedEnv> unset;
    std::optional<ScopedEnv> set;
    if (empty) {
      set.emplace(kVendorConfigVariable, "");
    } else {
      unset.emplace(kVendorConfigVariable, std::nullopt);
    }
    ASSERT_FALSE(std::filesystem::exists(BesideDialogLibrary(kVendorConfigFileName)));
    Load(VendorConfigFound::kNone);
  }
}

TEST_F(VendorConfigFileTest, theNamedFileIsReadOnce) {
  const std::string file = tmp_.Join("acme.json");
  ASSERT_TRUE(WriteFile(file, R"({"vendorName": "Acme"})"));
  ScopedEnv named(kVendorConfigVariable, file);
  Load(VendorConfigFound::kRead);
  EXPECT_EQ(config_.vendorName, "Acme");
  EXPECT_EQ(config_.file, file);
}

TEST_F(VendorConfigFileTest, aNamedFileThatCannotBeReadIsRefusedWithTheReason) {
  ASSERT_TRUE(std::filesystem::create_directory(tmp_.Join("folder")));
  ASSERT_TRUE(WriteFile(tmp_.Join("large.json"),
                        "{\"vendorName\": \"" + std::string(kVendorConfigLargest, 'a') + "\"}"));
  struct Case {
    const char* name;
    std::string file;
    std::string why;
  };
  const Case cases[] = {
      {"missing", tmp_.Join("missing.json"), "cannot be read: No such file or directory"},
      {"folder", tmp_.Join("folder"), "cannot be read: not a regular file"},
      {"larger_than_a_megabyte", tmp_.Join("large.json"),
       "cannot be read: larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv named(kVendorConfigVariable, c.file);
    Load(VendorConfigFound::kRefused);
    EXPECT_EQ(refusal_.file, c.file);
    EXPECT_EQ(refusal_.why, c.why);
    EXPECT_FALSE(config_.vendorName);
  }
}

}  // namespace
