// The spool after a failed send as the fake collector of fake_collector.py answers it (a Python
// program, so Linux only: under Wine the test cannot start it), and spool folders that POSIX
// systems show as unsafe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeCollector.h"
#include "LoopbackServer.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedTempDir.h"
#include "SpoolFixture.h"
#include "TestJson.h"
#include "TraceCapture.h"

namespace {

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
  const nlohmann::json metadata = ReadJson(Entry() + "/metadata.json");
  EXPECT_EQ(metadata.value("uuid", ""), kSpoolUuid);
  EXPECT_EQ(metadata.value("flags", 0), 0x110);
  EXPECT_EQ(metadata.value("attempts", 0), 1);
  EXPECT_EQ(metadata.value("archive", ""), "crash-5d41.zip");
  EXPECT_EQ(metadata.value("lastReason", ""), c.reason);
  EXPECT_EQ(IsoSeconds(metadata.value("nextAttempt", nlohmann::json())) -
                IsoSeconds(metadata.value("firstFailure", nlohmann::json())),
            c.delay);
  EXPECT_EQ(metadata.value("server", "").find("T0ken"), std::string::npos);
  EXPECT_EQ(ReadFile(Entry() + "/crash-5d41.zip"), ReadFile(archive_));
  EXPECT_EQ(ReadFile(Entry() + "/address"), url) << "the address itself, to send it later";
  EXPECT_TRUE(trace.Contains(std::string("Warning: Report '") + kSpoolUuid +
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
    EXPECT_TRUE(trace.Contains(std::string("Warning: Report '") + kSpoolUuid +
                               "' not kept for a later attempt: the spool '" + c.folder +
                               "' is refused: " + c.why))
        << ReadFile(trace.path());
    EXPECT_EQ(CountEntries(c.folder), 0u);
  }
  EXPECT_EQ(CountEntries(victim), 0u);
}

}  // namespace
