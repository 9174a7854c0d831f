/*
 * Checks the texts for "en", "fr" and "de" twice: as JSON read straight from disk, and as
 * ZINMsgCatalog returns them to a user of that language. The parameterised fixture turns its
 * language into a path and a parsed object, which the first test examines and the second takes as
 * the expected result. kKeys and kParameters are what both sides must agree on, so a key added to
 * the catalogs has to be added there too, with its count if it takes parameters. The last test
 * compares fr and de with en, because an English copy would pass the others.
 */
#include <gtest/gtest.h>

#include <QByteArray>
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
                             "WorkCancel"};
// The texts that take parameters, and how many: each is used exactly.
const QMap<QString, int> kParameters = {
    {"WorkSendingBytes", 2}, {"WorkMegabytes", 1}, {"WorkUnpacking", 1}};

class CatalogTest : public testing::TestWithParam<const char*> {
 protected:
  std::string Path() const {
    return std::string(QRVSYS_CATALOG_DIR) + "/" + GetParam() + "/QRVSysIRSendReportUI.json";
  }
  // The checks here do not stop the caller: after a parse failure fromJson gives a null document
  // and the result is an empty object, which the callers' own comparisons then report.
  QJsonObject Load() const {
    const QByteArray bytes = QByteArray::fromStdString(ReadFile(Path()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decoder(bytes) only returns a lazy proxy. Turning it into a QString runs the decoding, so
    // hasError() has a result to give although the text is not used again.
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
  // Implied by the set comparison today; it still fails if the key is added to kKeys and the
  // catalogs together.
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
    // arg() replaces the %1 and leaves the first percent sign, so n = 2 searches for "%2".
    // WorkSendingBytes must contain %1 and %2 but none of %3 to %9; a key absent from kParameters
    // must contain none.
    for (int n = 1; n <= 9; ++n) {
      EXPECT_EQ(text.contains(QStringLiteral("%%1").arg(n)), n <= parameters) << "%" << n;
    }
  }
  EXPECT_TRUE(catalog["MainTitle"].toString().contains("Orbelune"));
  EXPECT_TRUE(catalog["MainDescriptionSession"].toString().contains("Orbelune"));
  EXPECT_TRUE(catalog["PrivacyPolicyContent"].toString().contains("Orbelune"));
}

// The framework finds each language's texts for a user of that language.
TEST_P(CatalogTest, isWhatTheDialogShowsForItsLanguage) {
  const QJsonObject catalog = Load();
  ScopedEnv folders("ZIN_MSGCATALOG_PATH", QRVSYS_CATALOG_DIR);
  // By POSIX convention LC_ALL and LC_MESSAGES outrank LANG, so values inherited from the machine
  // must go before LANG can choose the language.
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", std::nullopt);
  ScopedEnv language("LANG", std::string(GetParam()) + "_XX.UTF-8");
  for (const QString& key : kKeys) {
    SCOPED_TRACE(key.toStdString());
    // No parameters are passed, so placeholders are compared as they stand in the file. The
    // fallback cannot match a valid text, since the test above rejects "(Default)".
    const ZINUnicodeString shown = ZINMsgCatalog::BuildMessage(
        ZINString("QRVSysIRSendReportUI"), ZINString(key.toUtf8().constData()), nullptr, 0,
        ZINUnicodeString("(Default) missing"), nullptr);
    EXPECT_EQ(QString::fromStdU16String(shown.units()), catalog[key].toString());
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogTest, testing::Values("en", "fr", "de"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // GoogleTest allows only letters, digits and underscores in this name,
                           // so a folder such as "pt-BR" could not be used unchanged.
                           return std::string(info.param);
                         });

TEST(CatalogLanguages, translationsDifferFromEnglish) {
  auto load = [](const char* language) {
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(ReadFile(std::string(QRVSYS_CATALOG_DIR) + "/" + language +
                                                  "/QRVSysIRSendReportUI.json")))
        .object();
  };
  const QJsonObject en = load("en");
  for (const char* language : {"fr", "de"}) {
    SCOPED_TRACE(language);
    const QJsonObject other = load(language);
    // A selection, because short texts such as a decimal separator may rightly be the same in two
    // languages.
    for (const char* key : {"ReportDoSendNOLabel", "ReportDoSendYESLabel", "MainDescriptionCrash",
                            "WorkSending", "WorkCancel", "PrivacyPolicyContent"}) {
      EXPECT_NE(other[key].toString(), en[key].toString()) << key << " is not translated";
    }
  }
}

}  // namespace
