#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <optional>
#include <string>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINMsgCatalog.h"
#include "ZINFramework/ZINString.h"

namespace {

// Every key the dialog and its privacy notice look up. "ReportDoSendLabel" is left out on purpose:
// its text would stand on whichever decision button is the default.
const QSet<QString> kKeys = {"MainTitle",
                             "MainDescriptionCrash",
                             "MainDescriptionSession",
                             "ReportUuidLabel",
                             "ReportForceAutoAnalyzeCheckLabel",
                             "ReportPreviewContent",
                             "ReportViewPrivacyPolicy",
                             "ReportDoNotAskAgain",
                             "ReportDoSendNOLabel",
                             "ReportDoSendYESLabel",
                             "PrivacyPolicyContent",
                             "WorkSending",
                             "WorkSendingBytes",
                             "WorkMegabytes",
                             "WorkDecimalSeparator",
                             "WorkUnpacking",
                             "WorkPreparing",
                             "WorkCancel",
                             "MainTitleVendor",
                             "MainDescriptionCrashApp",
                             "MainDescriptionSessionVendor",
                             "PrivacyPolicyContentVendor",
                             "ReportRestartLabel",
                             "ReportRestartLabelApp",
                             "ReportCommentLabel",
                             "ReportEmailLabel",
                             "ReportEmailHint",
                             "OutcomeSent",
                             "OutcomeSentNoId",
                             "OutcomeKept",
                             "OutcomeFailed",
                             "OutcomeNotSent",
                             "OutcomeClose"};
// The texts that take parameters, and how many: each is used exactly. A named variant takes the
// vendor's or the application's name.
const QMap<QString, int> kParameters = {{"WorkSendingBytes", 2},
                                        {"OutcomeSent", 1},
                                        {"OutcomeFailed", 1},
                                        {"WorkMegabytes", 1},
                                        {"WorkUnpacking", 1},
                                        {"MainTitleVendor", 1},
                                        {"MainDescriptionCrashApp", 1},
                                        {"MainDescriptionSessionVendor", 1},
                                        {"PrivacyPolicyContentVendor", 1},
                                        {"ReportRestartLabelApp", 1}};
// Each named variant and the key it stands for when a name is set.
const QMap<QString, QString> kNamedVariants = {
    {"MainTitleVendor", "MainTitle"},
    {"MainDescriptionCrashApp", "MainDescriptionCrash"},
    {"MainDescriptionSessionVendor", "MainDescriptionSession"},
    {"PrivacyPolicyContentVendor", "PrivacyPolicyContent"},
    {"ReportRestartLabelApp", "ReportRestartLabel"}};

// Every language the product ships, English first.
constexpr const char* kLanguages[] = {"en", "fr", "de", "es",    "it", "pt_BR", "nl",
                                      "pl", "ru", "ja", "zh_CN", "ko", "ar",    "he"};

std::string CatalogPath(const std::string& language) {
  return std::string(QRVSYS_CATALOG_DIR) + "/" + language + "/QRVSysIRSendReportUI.json";
}

QJsonObject LoadCatalog(const std::string& language) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(CatalogPath(language))))
      .object();
}

// The placeholders a text holds, in order: "%1", "%s", "%ls", "%02ld", "{0}", "%%"...
QStringList Placeholders(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("%%|%[-+ #0]*[0-9]*(?:\\.[0-9]+)?(?:hh|h|ll|l|z)?[diouxXcsp]|%[0-9]|"
                     "\\{[0-9]+\\}"));
  QStringList found;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    found << it.next().captured();
  }
  return found;
}

class CatalogTest : public testing::TestWithParam<const char*> {
 protected:
  QJsonObject Load() const {
    const QByteArray bytes = QByteArray::fromStdString(ReadFile(CatalogPath(GetParam())));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    EXPECT_FALSE(decoder.hasError()) << "not UTF-8";
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
  }
};

TEST_P(CatalogTest, holdsExactlyTheDialogKeysWithFinishedTexts) {
  const QJsonObject catalog = Load();
  const QStringList keyList = catalog.keys();
  EXPECT_EQ(QSet<QString>(keyList.begin(), keyList.end()), kKeys);
  EXPECT_FALSE(catalog.contains("ReportDoSendLabel"));
  for (auto it = catalog.begin(); it != catalog.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    ASSERT_TRUE(it.value().isString());
    const QString text = it.value().toString();
    EXPECT_FALSE(text.trimmed().isEmpty());
    EXPECT_FALSE(text.contains("(Default)"));
    EXPECT_FALSE(text.contains("[...]"));
    // The catalog reader replaces %1..%9: a text uses exactly the parameters the dialog gives it.
    const int parameters = kParameters.value(it.key(), 0);
    for (int n = 1; n <= 9; ++n) {
      EXPECT_EQ(text.contains(QStringLiteral("%%1").arg(n)), n <= parameters) << "%" << n;
    }
  }
  EXPECT_TRUE(catalog["MainTitle"].toString().contains("Orbelune"));
  EXPECT_TRUE(catalog["MainDescriptionSession"].toString().contains("Orbelune"));
  EXPECT_TRUE(catalog["PrivacyPolicyContent"].toString().contains("Orbelune"));
  // A variant says the name wherever its key says the vendor's, and never the vendor's own.
  for (auto it = kNamedVariants.begin(); it != kNamedVariants.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QString named = catalog[it.key()].toString();
    EXPECT_FALSE(named.contains("Orbelune"));
    const qsizetype vendors = catalog[it.value()].toString().count("Orbelune");
    if (vendors > 0) {
      EXPECT_EQ(named.count("%1"), vendors);
    }
  }
}

// The English catalog is the reference: the same keys, and per key the same placeholders in the
// same order, so that no text loses or gains a value when the language changes.
TEST_P(CatalogTest, matchesTheEnglishKeysAndPlaceholders) {
  const QJsonObject catalog = Load();
  const QJsonObject english = LoadCatalog("en");
  ASSERT_FALSE(english.isEmpty());
  EXPECT_EQ(catalog.keys(), english.keys());
  for (auto it = english.begin(); it != english.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QString text = catalog[it.key()].toString();
    EXPECT_FALSE(text.trimmed().isEmpty());
    EXPECT_EQ(Placeholders(text), Placeholders(it.value().toString()));
  }
}

// The framework finds each language's texts for a user of that language.
TEST_P(CatalogTest, isWhatTheDialogShowsForItsLanguage) {
  const QJsonObject catalog = Load();
  ScopedEnv folders("ZIN_MSGCATALOG_PATH", QRVSYS_CATALOG_DIR);
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", std::nullopt);
  // "pt_BR" is a full locale name; "fr" stands for a region of its own that has no catalog.
  const std::string name = GetParam();
  ScopedEnv language("LANG", name + (name.find('_') == std::string::npos ? "_XX" : "") + ".UTF-8");
  for (const QString& key : kKeys) {
    SCOPED_TRACE(key.toStdString());
    const ZINUnicodeString shown = ZINMsgCatalog::BuildMessage(
        ZINString("QRVSysIRSendReportUI"), ZINString(key.toUtf8().constData()), nullptr, 0,
        ZINUnicodeString("(Default) missing"), nullptr);
    EXPECT_EQ(QString::fromStdU16String(shown.units()), catalog[key].toString());
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogTest, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(CatalogLanguages, translationsDifferFromEnglish) {
  const QJsonObject en = LoadCatalog("en");
  for (const char* language : kLanguages) {
    if (std::string(language) == "en") {
      continue;
    }
    SCOPED_TRACE(language);
    const QJsonObject other = LoadCatalog(language);
    for (const char* key :
         {"ReportDoSendNOLabel", "ReportDoSendYESLabel", "MainDescriptionCrash", "WorkSending",
          "WorkCancel", "PrivacyPolicyContent", "MainDescriptionCrashApp",
          "PrivacyPolicyContentVendor", "ReportRestartLabel", "ReportRestartLabelApp"}) {
      EXPECT_NE(other[key].toString(), en[key].toString()) << key << " is not translated";
    }
  }
}

// A folder under resources/msg that no test knows would ship unchecked.
TEST(CatalogLanguages, everyShippedFolderIsChecked) {
  QStringList listed;
  for (const char* language : kLanguages) {
    listed << language;
  }
  QStringList shipped = QDir(QRVSYS_CATALOG_DIR).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  listed.sort();
  shipped.sort();
  EXPECT_EQ(shipped, listed);
}

TEST(CatalogPlaceholders, areFoundAsTheReaderAndTheTraceSeeThem) {
  EXPECT_EQ(Placeholders("no value"), QStringList());
  EXPECT_EQ(Placeholders("%1 of %2, 100%% {0}"), (QStringList{"%1", "%2", "%%", "{0}"}));
  EXPECT_EQ(Placeholders("%s at %ls (%02ld)"), (QStringList{"%s", "%ls", "%02ld"}));
}

}  // namespace
