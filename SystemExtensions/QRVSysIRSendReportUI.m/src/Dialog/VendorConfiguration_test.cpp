// SPDX-License-Identifier: MIT
// The vendor's configuration as the dialog takes it: a file it refuses leaves the dialog exactly
// the plain one, with one Warning that names the file and the key before anything else.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "VendorDialogFixture.h"

namespace {

struct InvalidCase {
  const char* name;
  std::string json;
  std::string why;  // what the Warning says after the file's name
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
  *os << c.name;
}

class VendorInvalidConfigTest : public VendorDialogTest,
                                public testing::WithParamInterface<InvalidCase> {};

TEST_P(VendorInvalidConfigTest, isNotUsedAndSaysWhyFirstInOneWarning) {
  const InvalidCase& c = GetParam();
  UseConfig(std::nullopt);
  const Run plain = OpenLookAndDecline(DetailedCrash());

  UseConfig(c.json);
  const Run refused = OpenLookAndDecline(DetailedCrash());
  ASSERT_FALSE(refused.trace.empty());
  EXPECT_EQ(refused.trace[0],
            "WATCHDOG Warning: Vendor configuration '" + ConfigFile() + "' is not used: " + c.why);
  // Then the plain dialog, line for line and widget for widget.
  EXPECT_EQ(std::vector<std::string>(refused.trace.begin() + 1, refused.trace.end()), plain.trace);
  EXPECT_EQ(refused.tree, plain.tree);
  EXPECT_EQ(refused.status, 4u);
  EXPECT_EQ(plain.status, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VendorInvalidConfigTest,
    testing::Values(
        InvalidCase{"not_json", "{\"vendorName\": \"Acme\"",
                    "not valid JSON at offset 22: syntax error while parsing object - unexpected "
                    "end of input; expected '}'"},
        InvalidCase{"unknown_key", R"({"vendorName": "Acme", "productName": "Draw"})",
                    "key 'productName': not a known key"},
        InvalidCase{"wrong_type", R"({"vendorName": ["Acme"]})",
                    "key 'vendorName': a text is expected"},
        InvalidCase{"unknown_catalog_key", R"({"texts": {"en": {"MainTitel": "Acme"}}})",
                    "key 'texts.en.MainTitel': not a key of the dialog's catalog"},
        InvalidCase{"privacy_not_web", R"({"privacyUrl": "file:///etc/passwd"})",
                    "key 'privacyUrl': an http or https address is expected"},
        InvalidCase{"restart_not_absolute", R"({"restart": ["draw"]})",
                    "key 'restart[0]': the program is named by its absolute path, never looked "
                    "for"},
        InvalidCase{"outcome_seconds_out_of_range", R"({"outcomeSeconds": 0})",
                    "key 'outcomeSeconds': a whole number from 1 to 600 is expected"}),
    [](const testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

// The keys that change only what follows a send leave the dialog as first shown the plain one.
TEST_F(VendorDialogTest, keysThatChangeNothingHereLeaveThePlainDialog) {
  UseConfig(std::nullopt);
  const Run plain = OpenLookAndDecline(DetailedCrash());
  for (const char* json :
       {"{}", R"({"comment": false, "email": false, "outcome": true, "outcomeSeconds": 30})"}) {
    SCOPED_TRACE(json);
    UseConfig(std::string(json));
    const Run configured = OpenLookAndDecline(DetailedCrash());
    EXPECT_EQ(configured.trace, plain.trace);
    EXPECT_EQ(configured.tree, plain.tree);
  }
}

// The README's example, as it stands, is a configuration the dialog uses.
TEST_F(VendorDialogTest, theReadmesExampleIsUsedAsItStands) {
  const std::string readme = ReadFile(std::string(QRVSYS_SOURCE_DIR) + "/README.md");
  const std::size_t section = readme.find("\n## Rebranding\n");
  ASSERT_NE(section, std::string::npos);
  const std::size_t open = readme.find("```json\n", section);
  ASSERT_NE(open, std::string::npos);
  const std::size_t start = open + std::string("```json\n").size();
  const std::size_t end = readme.find("```", start);
  ASSERT_NE(end, std::string::npos);
  nlohmann::json example = nlohmann::json::parse(readme.substr(start, end - start));
  // Its program as this system names one; it is not there, and nothing else changes.
  ASSERT_TRUE(example["restart"].is_array());
  example["restart"][0] = kMissingProgram;
  UseConfig(example.dump());
  ScopedEnv state(kStateHomeVariable, tmp_.Join("state"));
  ScopedEnv catalogs("ZIN_MSGCATALOG_PATH", std::string(QRVSYS_SOURCE_DIR) + "/resources/msg");
  ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  const Run run = OpenLookAndDecline(DetailedCrash());
  for (const std::string& line : run.trace) {
    EXPECT_EQ(line.find("Vendor configuration"), std::string::npos) << line;
  }
  EXPECT_NE(run.tree.find("RestartCheck"), std::string::npos);
  EXPECT_NE(run.tree.find("Acme - Application Information Report"), std::string::npos);
  EXPECT_NE(run.tree.find("Send to Acme"), std::string::npos);
}

}  // namespace
