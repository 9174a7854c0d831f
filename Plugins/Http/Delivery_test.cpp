// What the real plug-in leaves behind after an accepted report: the sent record.
#include "Delivery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <string>

#include "FakeCollector.h"
#include "HttpPluginFixture.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

class SentRecordTest : public HttpPluginFixture {
 protected:
  void SetUp() override {
    HttpPluginFixture::SetUp();
    ASSERT_TRUE(ZipBuilder().File("crash/minidump.dmp", SmallMinidump()).WriteTo(archive_));
    ASSERT_TRUE(WriteFile(config_, R"({"protocol": "sentry", "product": "Demo"})"));
  }

  int32_t Send(const std::string& url, const std::string& uuid) {
    return Call(url, uuid, archive_, 0x100);
  }

  std::string archive_ = dir_.Join("report.zip");
};

TEST_F(SentRecordTest, anAcceptedReportIsRecordedWithItsServerIdAndNoSecret) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "sentry";
  options.sentryKey = "5ecretKey";
  FakeCollector collector(store.Join("collector"), options);
  // Credentials and the key, as a vendor might configure them.
  const std::string url = "http://user:pa55word@127.0.0.1:" + std::to_string(collector.port()) +
                          "/api/42/minidump/?sentry_key=5ecretKey";
  TraceCapture trace;
  const std::string uuid = "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa";
  ASSERT_EQ(Send(url, uuid), QRVSYS_HTTP_SENT) << ReadFile(trace.path());
  const std::string file = sent_ + "/" + uuid + ".json";
  const std::string text = ReadFile(file);
  const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  const QJsonObject answer =
      QJsonDocument::fromJson(
          collector.Requests().at(0).value("answer").toArray()[1].toString().toUtf8())
          .object();
  EXPECT_EQ(record.value("uuid").toString().toStdString(), uuid);
  EXPECT_EQ(record.value("serverId").toString(), answer.value("id").toString());
  EXPECT_FALSE(record.value("serverId").toString().isEmpty());
  EXPECT_TRUE(record.value("viewUrl").isNull());
  EXPECT_EQ(record.value("protocol").toString(), "sentry");
  EXPECT_EQ(record.value("server").toString().toStdString(),
            "http://***@127.0.0.1:" + std::to_string(collector.port()) + "/api/42/minidump/?***");
  EXPECT_TRUE(record.value("sentAt").toString().endsWith('Z'));
  for (const char* secret : {"5ecretKey", "pa55word", "user"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_FALSE(trace.Contains(secret)) << secret;
  }
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(sent_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(SentRecordTest, identifiersNeverLeaveTheFolderAndAnUnsafeFolderIsLeftAlone) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "sentry";
  options.sentryKey = "k";
  FakeCollector collector(store.Join("collector"), options);
  const std::string url = collector.Url("/api/1/minidump/?sentry_key=k");
  ASSERT_EQ(Send(url, "../escape"), QRVSYS_HTTP_SENT);
  EXPECT_TRUE(PathExists(sent_ + "/%2E.%2Fescape.json"));
  EXPECT_FALSE(PathExists(dir_.Join("state/QRVSysIRSendReport/escape.json")));

  // The sent folder replaced by a link to a victim folder: nothing is written there, the report
  // is still sent, and one Warning says why.
  const std::string victim = dir_.Join("victim");
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  ASSERT_EQ(system(("rm -rf '" + sent_ + "'").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), sent_.c_str()), 0);
  TraceCapture trace;
  EXPECT_EQ(Send(url, "linked"), QRVSYS_HTTP_SENT);
  EXPECT_EQ(CountEntries(victim), 0u);
  const std::vector<std::string> warnings = trace.Messages("Warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Report 'linked' was sent, but its record in '" + sent_ +
                             "' could not be written: not a folder (a symbolic link?)");
}

}  // namespace
