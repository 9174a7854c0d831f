// SPDX-License-Identifier: MIT
// The spool as the real plug-in fills it after a failed send: what is kept, what is not, its
// bounds, and the retries' delays.
#include "Spool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeCollector.h"
#include "LoopbackServer.h"
#include "PrivateFileCheck.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedTempDir.h"
#include "SpoolFixture.h"
#include "TestJson.h"
#include "TraceCapture.h"
#include "ZipBuilder.h"

namespace {

TEST_F(SpoolTest, reportsThatCannotBeSentAtAllAreNeverKept) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string noDump = dir_.Join("nodump.zip");
  ASSERT_TRUE(ZipBuilder().File("notes.txt", "n").WriteTo(noDump));
  EXPECT_EQ(Send(server.Url(), kSpoolUuid, 0x110, noDump), QRVSYS_HTTP_NO_DUMP);
  EXPECT_EQ(Send("ftp://127.0.0.1/"), QRVSYS_HTTP_BAD_ADDRESS);
  Configure("{\"protocol\": \"bogus\"}");
  EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_BAD_ARGUMENT);
  EXPECT_EQ(CountPending(), 0u);
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(SpoolTest, anotherFailureOfTheSameReportIsOneMoreAttemptOfOneEntry) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"maxAttempts": 3, "firstRetrySeconds": 10}})");
  EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_EQ(Send(server.Url(), kSpoolUuid, 0x100), QRVSYS_HTTP_STATUS_ERROR);
  ASSERT_EQ(CountPending(), 1u);
  const nlohmann::json metadata = ReadJson(Entry() + "/metadata.json");
  EXPECT_EQ(metadata.value("attempts", 0), 2);
  EXPECT_EQ(metadata.value("flags", 0), 0x100);
  EXPECT_GE(IsoSeconds(metadata.value("nextAttempt", nlohmann::json())) -
                IsoSeconds(metadata.value("firstFailure", nlohmann::json())),
            20);
  // The third attempt was the last one allowed: dropped, one Warning.
  TraceCapture trace;
  EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_EQ(CountPending(), 0u);
  EXPECT_TRUE(trace.Contains(std::string("Warning: Report '") + kSpoolUuid +
                             "' dropped from the pending reports: no attempt left after 3 "
                             "attempts"))
      << ReadFile(trace.path());
  EXPECT_EQ(server.connections(), 3);
}

// Three bounds in turn: the number of reports, which pushes out the oldest; the size, which
// refuses the new report; and the attempts, which the first send can already use up.
TEST_F(SpoolTest, theBoundsDropTheOldestAndRefuseWhatCannotFit) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"maxReports": 2}})");
  for (const char* uuid : {"r-1", "r-2"}) {
    ASSERT_EQ(Send(server.Url(), uuid), QRVSYS_HTTP_STATUS_ERROR);
  }
  // r-1 is the oldest by its first failure: made so, a second is too short to be sure.
  const std::string first = Entry("r-1") + "/metadata.json";
  nlohmann::json metadata = ReadJson(first);
  metadata["firstFailure"] = "2000-01-01T00:00:00Z";
  ASSERT_TRUE(WriteFile(first, metadata.dump(4)));
  TraceCapture trace;
  // The third report goes over maxReports 2. The one with the earliest firstFailure makes room,
  // and the new one is kept.
  ASSERT_EQ(Send(server.Url(), "r-3"), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_FALSE(PathExists(Entry("r-1")));
  EXPECT_TRUE(PathExists(Entry("r-2")));
  EXPECT_TRUE(PathExists(Entry("r-3")));
  EXPECT_TRUE(
      trace.Contains("Warning: Report 'r-1' dropped from the pending reports: the spool "
                     "holds more than 2 reports, the oldest go first"))
      << ReadFile(trace.path());

  // The archive is over 100 bytes however well it compresses: the zip records of its two entries
  // take 2 x (30 + 46) + 22 = 174 bytes before names and contents.
  Configure(R"({"protocol": "minidump", "spool": {"maxBytes": 100}})");
  TraceCapture tooLarge;
  ASSERT_EQ(Send(server.Url(), "r-4"), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_FALSE(PathExists(Entry("r-4")));
  EXPECT_TRUE(
      tooLarge.Contains("Warning: Report 'r-4' not kept for a later attempt: it is larger "
                        "than the spool's 100 bytes"));

  // The failed send is itself attempt 1 of 1, so there is no later attempt to keep the report for.
  Configure(R"({"protocol": "minidump", "spool": {"maxAttempts": 1}})");
  ASSERT_EQ(Send(server.Url(), "r-5"), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_FALSE(PathExists(Entry("r-5")));
}

// A report folder or file that others could have changed, or a second name of a file outside the
// spool, is no pending report: it is told before anything in it is read, and what it names is
// left as it was.
TEST_F(SpoolTest, aReportOthersCouldChangeIsNoEntry) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string victim = dir_.Join("victim.zip");
  ASSERT_TRUE(ZipBuilder().File("secret.dmp", SmallMinidump()).WriteTo(victim));
  const std::string victimBytes = ReadFile(victim);
  struct Case {
    const char* name;
    std::function<bool(const std::string& entry)> tamper;
    const char* why;
  };
  const Case cases[] = {
      {"folder_writable_by_everyone",
       [](const std::string& entry) { return LetEveryoneWrite(entry, true); },
       "writable by others"},
      {"address_writable_by_everyone",
       [](const std::string& entry) { return LetEveryoneWrite(entry + "/address", false); },
       "its file 'address' is writable by others"},
      {"archive_hard_link",
       [&](const std::string& entry) {
         const std::string copy = entry + "/crash-5d41.zip";
         return std::remove(copy.c_str()) == 0 && MakeHardLink(victim, copy);
       },
       "its file 'crash-5d41.zip' has 2 links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Send(server.Url(), c.name), QRVSYS_HTTP_STATUS_ERROR);
    ASSERT_TRUE(c.tamper(Entry(c.name)));
    Spool spool;
    std::string why;
    ASSERT_EQ(spool.Open(HttpConfig(), false, why), Spool::OpenResult::kOpen) << why;
    EXPECT_FALSE(spool.IsEntry(c.name, why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(ReadFile(victim), victimBytes);
  }
}

// A spool folder is made with its marker; a folder that holds anything and has none is refused,
// nothing in it read, written, renamed or removed; an empty one is taken and marked.
TEST_F(SpoolTest, onlyAMarkedOrEmptyFolderIsASpool) {
  const std::string home = dir_.Join("home");
  const std::string empty = dir_.Join("empty");
  const std::string made = dir_.Join("made/pending");
  PrivateFolder setUp;
  std::string why;
  ASSERT_TRUE(setUp.Open(home, why)) << why;
  ASSERT_TRUE(setUp.WriteAtomically("notes.txt", "notes", why)) << why;
  ASSERT_TRUE(setUp.MakeFolder(".gone-fishing", why)) << why;
  ASSERT_TRUE(setUp.Open(empty, why)) << why;
  struct Case {
    const char* name;
    std::string folder;
    bool create;
    Spool::OpenResult result;
    const char* why;
  };
  const Case cases[] = {
      {"made_by_the_spool", made, true, Spool::OpenResult::kOpen, ""},
      {"empty", empty, false, Spool::OpenResult::kOpen, ""},
      {"holds_other_things", home, true, Spool::OpenResult::kRefused,
       "not empty and without the spool's marker '.QRVSysIRSendReport-spool'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = ListEntries(c.folder);
    HttpConfig config;
    config.spool.dir = c.folder;
    Spool spool;
    why.clear();
    EXPECT_EQ(spool.Open(config, c.create, why), c.result);
    EXPECT_EQ(why, c.why);
    if (c.result == Spool::OpenResult::kOpen) {
      EXPECT_EQ(ListEntries(c.folder), std::vector<std::string>{".QRVSysIRSendReport-spool"});
      std::string detail;
      EXPECT_TRUE(IsPrivateToUser(c.folder + "/.QRVSysIRSendReport-spool", false, detail))
          << detail;
    } else {
      EXPECT_EQ(ListEntries(c.folder), before);
      EXPECT_EQ(ReadFile(home + "/notes.txt"), "notes");
    }
  }
}

// The delay is firstRetrySeconds x 2^(attempts - 1): 900 x 2^4 = 14400 for attempt 5. Attempt 40
// would give 900 x 2^39, so the week, 604800 seconds, must bound it.
TEST(RetryDelayTest, doublesFromTheFirstDelayUpToAWeekAndHonoursRetryAfter) {
  SpoolSettings settings;
  settings.firstRetrySeconds = 900;
  EXPECT_EQ(RetryDelaySeconds(settings, 1, 0), 900);
  EXPECT_EQ(RetryDelaySeconds(settings, 2, 0), 1800);
  EXPECT_EQ(RetryDelaySeconds(settings, 5, 0), 14400);
  EXPECT_EQ(RetryDelaySeconds(settings, 40, 0), 7 * 24 * 3600);
  EXPECT_EQ(RetryDelaySeconds(settings, 1, 7200), 7200);
  // The longer of the two wins: 900 x 4 = 3600 against a Retry-After of 60.
  EXPECT_EQ(RetryDelaySeconds(settings, 3, 60), 3600);
  // The week bounds the server's wish as well, so a huge Retry-After cannot put a report off for
  // years.
  EXPECT_EQ(RetryDelaySeconds(settings, 1, 1LL << 40), 7 * 24 * 3600);
  // Doubling zero stays zero: such a setting means no wait at all, whatever the attempt.
  settings.firstRetrySeconds = 0;
  EXPECT_EQ(RetryDelaySeconds(settings, 6, 0), 0);
}

// The spool after a failed send as the fake collector answers it.
struct AnswerCase {
  const char* name;
  const char* answers;     // the collector's; "closed" for no server at all
  const char* retryAfter;  // the collector's Retry-After, or empty
  int32_t result;
  bool kept;
  // 900 seconds is the first delay when the configuration gives no firstRetrySeconds, as the
  // fixture's does not.
  long long delay = 900;  // next attempt after the first failure, when kept
  const char* reason = "";
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const AnswerCase& answer, std::ostream* out) {
  *out << answer.name;
}

// WithParamInterface adds just the parameter; TestWithParam would bring in a second testing::Test
// base beside the one SpoolTest already has.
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
    EXPECT_EQ(CountPending(), 0u) << ReadFile(trace.path());
    EXPECT_FALSE(trace.Contains("kept for a later attempt"));
    return;
  }
  ASSERT_EQ(CountPending(), 1u) << ReadFile(trace.path());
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
  std::string detail;
  for (const std::string& folder : {pending_, Entry()}) {
    EXPECT_TRUE(IsPrivateToUser(folder, true, detail)) << folder << ": " << detail;
  }
  for (const char* file : {"/metadata.json", "/address", "/crash-5d41.zip", "/lock"}) {
    EXPECT_TRUE(IsPrivateToUser(Entry() + file, false, detail)) << file << ": " << detail;
  }
}

// Retry-After counts just when it is longer than the 900 seconds: 3600 replaces them, 60 does not,
// and a date in 2100 is cut to the week, which keeps the expected value fixed whenever the test
// runs. The 401 case carries a Retry-After too and is still not kept: the status decides.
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

}  // namespace
