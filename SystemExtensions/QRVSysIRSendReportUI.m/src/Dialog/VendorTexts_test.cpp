// SPDX-License-Identifier: MIT
// A vendor's dialog speaks with the vendor's names and texts: the shipped catalogs' named variants
// in every language, and the vendor's own texts layered over the catalogs one key at a time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "VendorDialogFixture.h"

namespace {

constexpr const char* kNotice = "DoPrivacyPolicyMessage";
constexpr const char* kDescription = "QRVSysWatchDogSendReportCmdPanelInfoEditor";

class VendorTextsTest : public VendorDialogTest {
 protected:
  VendorTextsTest()
      : catalogs_("ZIN_MSGCATALOG_PATH", std::string(QRVSYS_SOURCE_DIR) + "/resources/msg") {}

  // The privacy notice's text, read while it is up.
  std::u16string PrivacyText() {
    std::u16string text;
    ZINScript::Post(50, [&text] {
      text = ZINScript::Inspect(kNotice).text;
      ZINScript::Dismiss(kNotice);
    });
    EXPECT_TRUE(ZINScript::Press("PrivacyPolicy"));
    return text;
  }

  void Close() {
    ASSERT_TRUE(ZINScript::Close(kDialogName));
    ASSERT_TRUE(WaitDestroyed());
    events_.clear();
    countdownCancelled.store(0);
  }

  ScopedEnv catalogs_;
};

bool StartsWith(const std::u16string& text, const std::u16string& start) {
  return text.rfind(start, 0) == 0;
}
bool EndsWith(const std::u16string& text, const std::u16string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct NamesCase {
  const char* name;
  const char* locale;
  std::u16string title;
  std::u16string crashStart;  // the crash description begins so
  std::u16string session;     // the whole session description
  std::u16string privacyStart, privacyEnd;
};

void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << c.name;
}

class VendorNamesTest : public VendorTextsTest, public testing::WithParamInterface<NamesCase> {};

TEST_P(VendorNamesTest, everyTextThatNamesTheVendorOrTheApplicationSaysTheirNames) {
  const NamesCase& c = GetParam();
  ScopedEnv locale("LC_ALL", c.locale);
  UseConfig(R"({"vendorName": "Acme", "applicationName": "Acme Draw"})");

  SendReportRecord crash = DetailedCrash();
  Open(&crash);
  EXPECT_EQ(ZINScript::Inspect(kDialogName).title, c.title);
  const std::u16string description = ZINScript::Inspect(kDescription).title;
  EXPECT_TRUE(StartsWith(description, c.crashStart)) << ZINUtf16ToUtf8(description);
  const std::u16string privacy = PrivacyText();
  EXPECT_TRUE(StartsWith(privacy, c.privacyStart)) << ZINUtf16ToUtf8(privacy);
  EXPECT_TRUE(EndsWith(privacy, c.privacyEnd)) << ZINUtf16ToUtf8(privacy);
  // Nothing says the maker's name any more.
  EXPECT_EQ(ZINScript::DescribeTree(kDialogName).find("Orbelune"), std::string::npos);
  EXPECT_EQ(ZINUtf16ToUtf8(privacy).find("Orbelune"), std::string::npos);
  Close();

  SendReportRecord session = RecordBuilder().Build();
  Open(&session);
  EXPECT_EQ(ZINScript::Inspect(kDescription).title, c.session);
  Close();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, VendorNamesTest,
    testing::Values(NamesCase{"en", "en_US.UTF-8", u"Acme - Application Information Report",
                              u"Acme Draw has recently crashed. To help improve it, you can send",
                              u"Thank you for using Acme products.", u"Acme uses the information",
                              u"by contacting Acme Support."},
                    NamesCase{
                        "de", "de_DE.UTF-8", u"Acme - Informationsbericht zur Anwendung",
                        u"Acme Draw ist vor Kurzem abgestürzt. Um die Anwendung zu verbessern,",
                        u"Vielen Dank, dass Sie Produkte von Acme verwenden.",
                        u"Acme verwendet die Informationen", u"an den Support von Acme wenden."},
                    NamesCase{"ar", "ar_EG.UTF-8", u"Acme - تقرير معلومات التطبيق",
                              u"تعطّل التطبيق Acme Draw مؤخرًا.", u"شكرًا لاستخدامك منتجات Acme.",
                              u"تستخدم شركة Acme المعلومات", u"بالتواصل مع دعم Acme."},
                    NamesCase{"ja", "ja_JP.UTF-8", u"Acme - アプリケーション情報レポート",
                              u"Acme Draw が最近クラッシュしました。",
                              u"Acme 製品をご利用いただきありがとうございます。", u"Acme は、",
                              u"Acme サポートに連絡することでいつでもこの権利を行使できます。"}),
    [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

// Each name changes only the texts that say it.
TEST_F(VendorTextsTest, eachNameChangesOnlyTheTextsThatSayIt) {
  ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  UseConfig(R"({"applicationName": "Acme Draw"})");
  SendReportRecord crash = DetailedCrash();
  Open(&crash);
  EXPECT_EQ(ZINScript::Inspect(kDialogName).title, u"Orbelune - Application Information Report");
  EXPECT_TRUE(StartsWith(ZINScript::Inspect(kDescription).title, u"Acme Draw has recently"));
  Close();

  UseConfig(R"({"vendorName": "Acme"})");
  Open(&crash);
  EXPECT_EQ(ZINScript::Inspect(kDialogName).title, u"Acme - Application Information Report");
  EXPECT_TRUE(StartsWith(ZINScript::Inspect(kDescription).title,
                         u"Your application has recently crashed."));
  Close();
}

// Without any catalog a name still shows, in the variant's own default.
TEST_F(VendorTextsTest, withoutCatalogsTheNamedDefaultShows) {
  ScopedEnv noCatalogs("ZIN_MSGCATALOG_PATH", tmp_.Join("no-catalogs"));
  UseConfig(R"({"vendorName": "Acme"})");
  SendReportRecord session = RecordBuilder().Build();
  Open(&session);
  EXPECT_EQ(ZINScript::Inspect(kDialogName).title,
            u"(Default) Acme - Application Information Report");
  EXPECT_EQ(ZINScript::Inspect(kDescription).title,
            u"(Default) Thank you for using Acme products.");
  EXPECT_EQ(ZINScript::Inspect("SendReportYES").title, u"(Default) Send Report");
  Close();
}

struct LayerCase {
  const char* name;
  const char* locale;
  std::string texts;  // the value of "texts"
  const char* widget;
  std::u16string shown;  // what `widget` shows; every other widget as without the texts
};

void PrintTo(const LayerCase& c, std::ostream* os) {
  *os << c.name;
}

class VendorLayerTest : public VendorTextsTest, public testing::WithParamInterface<LayerCase> {};

TEST_P(VendorLayerTest, oneKeyIsReplacedAndEveryOtherTextStays) {
  const LayerCase& c = GetParam();
  ScopedEnv locale("LC_ALL", c.locale);
  UseConfig(std::nullopt);
  const Run plain = OpenLookAndDecline(DetailedCrash());
  UseConfig("{\"texts\": " + c.texts + "}");
  const Run layered = OpenLookAndDecline(DetailedCrash());

  // The tree differs in that one title only, and the trace not at all.
  EXPECT_EQ(layered.trace, plain.trace);
  nlohmann::json expected = nlohmann::json::parse(plain.tree);
  nlohmann::json& widget = expected["name"] == c.widget ? expected : [&]() -> nlohmann::json& {
    for (nlohmann::json& child : expected["widgets"]) {
      if (child["name"] == c.widget) {
        return child;
      }
    }
    ADD_FAILURE() << "no widget " << c.widget;
    return expected;
  }();
  widget["title"] = ZINUtf16ToUtf8(c.shown);
  EXPECT_EQ(nlohmann::json::parse(layered.tree), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VendorLayerTest,
    testing::Values(LayerCase{"one_key_in_its_language", "de_DE.UTF-8",
                              R"({"de": {"ReportDoSendYESLabel": "Jetzt senden"}})",
                              "SendReportYES", u"Jetzt senden"},
                    LayerCase{"the_title_alone_in_english", "en_US.UTF-8",
                              R"({"en": {"MainTitle": "Acme Draw - Problem Report"}})", kDialogName,
                              u"Acme Draw - Problem Report"},
                    LayerCase{"another_language_is_left_alone", "fr_FR.UTF-8",
                              R"({"de": {"ReportDoSendYESLabel": "Jetzt senden"}})",
                              "SendReportYES", u"Envoyer le rapport"},
                    LayerCase{"a_region_falls_back_to_its_language", "de_AT.UTF-8",
                              R"({"de": {"ReportDoSendYESLabel": "Jetzt senden"}})",
                              "SendReportYES", u"Jetzt senden"},
                    LayerCase{"a_region_does_not_stand_for_its_language", "de_DE.UTF-8",
                              R"({"de_AT": {"ReportDoSendYESLabel": "Jetzt senden"}})",
                              "SendReportYES", u"Bericht senden"},
                    LayerCase{"a_language_no_catalog_has", "sv_SE.UTF-8",
                              R"({"sv": {"ReportDoSendYESLabel": "Skicka rapporten"}})",
                              "SendReportYES", u"Skicka rapporten"}),
    [](const testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

// A vendor's text may take the name itself, and the counting label's key is one like any other.
TEST_F(VendorTextsTest, theVendorsOwnVariantTakesTheNameAndTheCountTakesItsLabel) {
  ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  SetCountdownStep(std::chrono::milliseconds(100));
  UseConfig(R"({"vendorName": "Acme",
                "texts": {"en": {"MainTitleVendor": "%1 problem report",
                                 "ReportDoSendLabel": "Not now"}}})");
  SendReportRecord record = DetailedCrash();
  Open(&record);
  EXPECT_EQ(ZINScript::Inspect(kDialogName).title, u"Acme problem report");
  ASSERT_TRUE(ZINScript::RunUntil(
      [this] {
        const auto titles = Titles("SendReportNO");
        return !titles.empty() && titles.back() == u"Not now (04)";
      },
      kEventWaitMs));
  Close();
}

}  // namespace
