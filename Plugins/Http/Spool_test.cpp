// The spool as the real plug-in fills it after a failed send: what is kept, what is not, its
// files, its bounds, and a spool folder that is not safe.
#include "Spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

#include "FakeCollector.h"
#include "HttpPluginFixture.h"
#include "LoopbackServer.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

constexpr const char* kUuid = "5d41402a-bc4b-2a76-b971-9d911017c592";

QJsonObject ReadJson(const std::string& path) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(path))).object();
}

long long Seconds(const QJsonValue& iso) {
  return QDateTime::fromString(iso.toString(), Qt::ISODate).toSecsSinceEpoch();
}

class SpoolTest : public HttpPluginFixture {
 protected:
  void SetUp() override {
    HttpPluginFixture::SetUp();
    ASSERT_TRUE(ZipBuilder()
                    .File("crash/minidump.dmp", SmallMinidump())
                    .File("crash/notes.txt", std::string(5000, 'n'))
                    .WriteTo(archive_));
    Configure(R"({"protocol": "minidump"})");
  }

  int32_t Send(const std::string& url, const std::string& uuid = kUuid, int32_t flags = 0x110,
               const std::string& archive = "") {
    return Call(url, uuid, archive.empty() ? archive_ : archive, flags);
  }

  std::string Entry(const std::string& uuid = kUuid) const { return pending_ + "/" + uuid; }

  std::string archive_ = dir_.Join("crash-5d41.zip");
};

struct AnswerCase {
  const char* name;
  const char* answers;     // the collector's; "closed" for no server at all
  const char* retryAfter;  // the collector's Retry-After, or empty
  int32_t result;
  bool kept;
  long long delay = 900;  // next attempt after the first failure, when kept
  const char* reason = "";
};

void PrintTo(const AnswerCase& answer, std::ostream* out) {
  *out << answer.name;
}

class SpoolAnswerTest : public SpoolTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(SpoolAnswerTest, onlyATemporaryFailureIsKeptAfterItsRetryAfter) {
  const AnswerCase& c = GetParam();
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = c.answers;
  options.retryAfter = c.retryAfter;
  FakeCollector collector(store.Join("collector"), options);
  const std::string url = std::string(c.answers) == "closed"
                              ? "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/"
                              : collector.Url("/submit?token=T0ken");
  TraceCapture trace;
  EXPECT_EQ(Send(url), c.result);
  if (!c.kept) {
    EXPECT_EQ(CountEntries(pending_), 0u) << ReadFile(trace.path());
    EXPECT_FALSE(trace.Contains("kept for a later attempt"));
    return;
  }
  ASSERT_EQ(CountEntries(pending_), 1u) << ReadFile(trace.path());
  const QJsonObject metadata = ReadJson(Entry() + "/metadata.json");
  EXPECT_EQ(metadata.value("uuid").toString().toStdString(), kUuid);
  EXPECT_EQ(metadata.value("flags").toInt(), 0x110);
  EXPECT_EQ(metadata.value("attempts").toInt(), 1);
  EXPECT_EQ(metadata.value("archive").toString().toStdString(), "crash-5d41.zip");
  EXPECT_EQ(metadata.value("lastReason").toString().toStdString(), c.reason);
  EXPECT_EQ(Seconds(metadata.value("nextAttempt")) - Seconds(metadata.value("firstFailure")),
            c.delay);
  EXPECT_EQ(metadata.value("server").toString().indexOf("T0ken"), -1);
  EXPECT_EQ(ReadFile(Entry() + "/crash-5d41.zip"), ReadFile(archive_));
  EXPECT_EQ(ReadFile(Entry() + "/address"), url) << "the address itself, to send it later";
  EXPECT_TRUE(trace.Contains(std::string("Warning: Report '") + kUuid +
                             "' kept for a later attempt: " + c.reason));
  struct stat status {};
  for (const std::string& folder : {pending_, Entry()}) {
    ASSERT_EQ(lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
  }
  for (const char* file : {"/metadata.json", "/address", "/crash-5d41.zip", "/lock"}) {
    ASSERT_EQ(lstat((Entry() + file).c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SpoolAnswerTest,
    testing::Values(AnswerCase{"status_408", "408", "", QRVSYS_HTTP_STATUS_ERROR, true, 900,
                               "the server answered HTTP 408"},
                    AnswerCase{"status_429_retry_after", "429", "3600", QRVSYS_HTTP_STATUS_ERROR,
                               true, 3600, "the server answered HTTP 429"},
                    AnswerCase{"status_500", "500", "", QRVSYS_HTTP_STATUS_ERROR, true, 900,
                               "the server answered HTTP 500"},
                    AnswerCase{"status_503_short_retry_after", "503", "60",
                               QRVSYS_HTTP_STATUS_ERROR, true, 900, "the server answered HTTP 503"},
                    AnswerCase{"status_503_retry_after_date", "503",
                               "Fri, 01 Jan 2100 00:00:00 GMT", QRVSYS_HTTP_STATUS_ERROR, true,
                               7 * 24 * 3600, "the server answered HTTP 503"},
                    AnswerCase{"no_server", "closed", "", QRVSYS_HTTP_CONNECT_FAILED, true, 900,
                               "Couldn't connect to server"},
                    AnswerCase{"status_400", "400", "", QRVSYS_HTTP_STATUS_ERROR, false},
                    AnswerCase{"status_401", "401", "3600", QRVSYS_HTTP_STATUS_ERROR, false},
                    AnswerCase{"status_403", "403", "", QRVSYS_HTTP_STATUS_ERROR, false},
                    AnswerCase{"status_404", "404", "", QRVSYS_HTTP_STATUS_ERROR, false},
                    AnswerCase{"status_413", "413", "", QRVSYS_HTTP_STATUS_ERROR, false},
                    AnswerCase{"discarded", "discard", "", QRVSYS_HTTP_REJECTED, false},
                    AnswerCase{"accepted", "accept", "", QRVSYS_HTTP_SENT, false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(SpoolTest, reportsThatCannotBeSentAtAllAreNeverKept) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string noDump = dir_.Join("nodump.zip");
  ASSERT_TRUE(ZipBuilder().File("notes.txt", "n").WriteTo(noDump));
  EXPECT_EQ(Send(server.Url(), kUuid, 0x110, noDump), QRVSYS_HTTP_NO_DUMP);
  EXPECT_EQ(Send("ftp://127.0.0.1/"), QRVSYS_HTTP_BAD_ADDRESS);
  Configure("{\"protocol\": \"bogus\"}");
  EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_BAD_ARGUMENT);
  EXPECT_EQ(CountEntries(pending_), 0u);
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(SpoolTest, anotherFailureOfTheSameReportIsOneMoreAttemptOfOneEntry) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"maxAttempts": 3, "firstRetrySeconds": 10}})");
  EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_EQ(Send(server.Url(), kUuid, 0x100), QRVSYS_HTTP_STATUS_ERROR);
  ASSERT_EQ(CountEntries(pending_), 1u);
  const QJsonObject metadata = ReadJson(Entry() + "/metadata.json");
  EXPECT_EQ(metadata.value("attempts").toInt(), 2);
  EXPECT_EQ(metadata.value("flags").toInt(), 0x100);
  EXPECT_GE(Seconds(metadata.value("nextAttempt")) - Seconds(metadata.value("firstFailure")), 20);
  // The third attempt was the last one allowed: dropped, one Warning.
  TraceCapture trace;
  EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_EQ(CountEntries(pending_), 0u);
  EXPECT_TRUE(trace.Contains(std::string("Warning: Report '") + kUuid +
                             "' dropped from the pending reports: no attempt left after 3 "
                             "attempts"))
      << ReadFile(trace.path());
  EXPECT_EQ(server.connections(), 3);
}

TEST_F(SpoolTest, theBoundsDropTheOldestAndRefuseWhatCannotFit) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"maxReports": 2}})");
  for (const char* uuid : {"r-1", "r-2"}) {
    ASSERT_EQ(Send(server.Url(), uuid), QRVSYS_HTTP_STATUS_ERROR);
  }
  // r-1 is the oldest by its first failure: made so, a second is too short to be sure.
  const std::string first = Entry("r-1") + "/metadata.json";
  QJsonObject metadata = ReadJson(first);
  metadata.insert("firstFailure", "2000-01-01T00:00:00Z");
  ASSERT_TRUE(WriteFile(first, QJsonDocument(metadata).toJson().toStdString()));
  TraceCapture trace;
  ASSERT_EQ(Send(server.Url(), "r-3"), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_FALSE(PathExists(Entry("r-1")));
  EXPECT_TRUE(PathExists(Entry("r-2")));
  EXPECT_TRUE(PathExists(Entry("r-3")));
  EXPECT_TRUE(
      trace.Contains("Warning: Report 'r-1' dropped from the pending reports: the spool "
                     "holds more than 2 reports, the oldest go first"))
      << ReadFile(trace.path());

  Configure(R"({"protocol": "minidump", "spool": {"maxBytes": 100}})");
  TraceCapture tooLarge;
  ASSERT_EQ(Send(server.Url(), "r-4"), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_FALSE(PathExists(Entry("r-4")));
  EXPECT_TRUE(
      tooLarge.Contains("Warning: Report 'r-4' not kept for a later attempt: it is larger "
                        "than the spool's 100 bytes"));

  Configure(R"({"protocol": "minidump", "spool": {"maxAttempts": 1}})");
  ASSERT_EQ(Send(server.Url(), "r-5"), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_FALSE(PathExists(Entry("r-5")));
}

TEST_F(SpoolTest, anUnsafeSpoolFolderIsNeverUsed) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string victim = dir_.Join("victim");
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  const std::string link = dir_.Join("link");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  const std::string shared = dir_.Join("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0773), 0);
  struct Case {
    std::string folder;
    const char* why;
  };
  std::vector<Case> cases = {{link, "not a folder (a symbolic link?)"},
                             {shared, "writable by others"}};
  const std::string foreign = dir_.Join("foreign");
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 4321, 4321), 0);
    cases.push_back({foreign, "not owned by this user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Configure(R"({"protocol": "minidump", "spool": {"dir": ")" + c.folder + "\"}}");
    TraceCapture trace;
    EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
    EXPECT_TRUE(trace.Contains(std::string("Warning: Report '") + kUuid +
                               "' not kept for a later attempt: the spool '" + c.folder +
                               "' is refused: " + c.why))
        << ReadFile(trace.path());
    EXPECT_EQ(CountEntries(c.folder), 0u);
  }
  EXPECT_EQ(CountEntries(victim), 0u);
}

TEST(RetryDelayTest, doublesFromTheFirstDelayUpToAWeekAndHonoursRetryAfter) {
  SpoolSettings settings;
  settings.firstRetrySeconds = 900;
  EXPECT_EQ(RetryDelaySeconds(settings, 1, 0), 900);
  EXPECT_EQ(RetryDelaySeconds(settings, 2, 0), 1800);
  EXPECT_EQ(RetryDelaySeconds(settings, 5, 0), 14400);
  EXPECT_EQ(RetryDelaySeconds(settings, 40, 0), 7 * 24 * 3600);
  EXPECT_EQ(RetryDelaySeconds(settings, 1, 7200), 7200);
  EXPECT_EQ(RetryDelaySeconds(settings, 3, 60), 3600);
  EXPECT_EQ(RetryDelaySeconds(settings, 1, 1LL << 40), 7 * 24 * 3600);
  settings.firstRetrySeconds = 0;
  EXPECT_EQ(RetryDelaySeconds(settings, 6, 0), 0);
}

}  // namespace
