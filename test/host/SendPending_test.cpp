// SPDX-License-Identifier: MIT
// Reports kept for a later attempt, sent by the host's --send-pending through the real plug-in to
// a fake collector: when they are due, what each run prints, the bounds over an outage, a run
// killed mid-send, two runs at once, and a hostile spool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "EntryNameCases.h"
#include "FakeCollector.h"
#include "HostRunner.h"
#include "HttpPluginFixture.h"
#include "LoopbackServer.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

constexpr const char* kUuid = "9b2f6c1d-4e8a-4f7b-a1c3-5d6e7f8a9b0c";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return lines;
}

// A reason as a line's field gives it: the reasons here hold no '%' nor controls, only spaces.
std::string AsField(std::string text) {
  for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at)) {
    text.replace(at, 1, "%20");
  }
  return text;
}

QJsonObject ReadJson(const std::string& path) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(path))).object();
}

class SendPendingTest : public HttpPluginFixture {
 protected:
  void SetUp() override {
    HttpPluginFixture::SetUp();
    ASSERT_TRUE(ZipBuilder()
                    .File("crash/minidump.dmp", SmallMinidump())
                    .File("logs/run.log", "started\n")
                    .WriteTo(archive_));
    Configure(R"({"protocol": "minidump", "product": "Demo", "version": "1.0",
                  "spool": {"firstRetrySeconds": 0}})");
  }

  // The dialog's send: the first attempt.
  int32_t Send(const std::string& url, const std::string& uuid = kUuid) {
    return Call(url, uuid, archive_, 0x100);
  }

  HostRun SendPending(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--send-pending"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHost(args, {{"QRVSYS_TRACE_FILE", trace_}});
  }

  std::string Entry(const std::string& uuid = kUuid) const { return pending_ + "/" + uuid; }

  std::string archive_ = dir_.Join("report.zip");
  std::string trace_ = dir_.Join("host-trace.log");
};

TEST_F(SendPendingTest, aKeptReportIsSentWhenTheServerIsBackAndRecorded) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url()), QRVSYS_HTTP_STATUS_ERROR);
  ASSERT_TRUE(PathExists(Entry()));

  collector.SetAnswers("accept");
  const HostRun run = SendPending();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<nlohmann::json> requests = collector.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string id = QString::fromStdString(requests[1].at("answer").at(1).get<std::string>())
                             .trimmed()
                             .toStdString();
  EXPECT_EQ(Lines(run.out), std::vector<std::string>{std::string("sent ") + kUuid + " " + id});
  EXPECT_FALSE(PathExists(Entry()));
  EXPECT_EQ(CountPending(), 0u);
  EXPECT_EQ(ReadJson(sent_ + "/" + kUuid + ".json").value("serverId").toString().toStdString(), id);
  EXPECT_NE(ReadFile(trace_).find(std::string("Info: Report '") + kUuid +
                                  "' accepted by the server as '" + id + "'"),
            std::string::npos)
      << ReadFile(trace_);
  // The same form as from the dialog.
  EXPECT_EQ(requests[1].value("parts", nlohmann::json::array()).size(), 4u);

  // Nothing is left: a later run prints nothing and sends nothing.
  const HostRun again = SendPending();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(collector.Requests().size(), 2u);
}

// A run sends its reports over one connection where the server keeps it open, and opens one again
// where the server has closed it, at once or while the next report was already on its way; each
// report keeps its own line, record and spool entry as before.
TEST_F(SendPendingTest, aRunsReportsShareAConnectionAndOneClosedIsOpenedAgain) {
  struct Case {
    const char* name;
    const char* protocol;
    const char* answers;
    bool shared;  // all on one connection, else each on its own
  };
  const Case cases[] = {
      {"kept_open_archive_form", "archive", "accept", true},
      {"kept_open_minidump_form", "minidump", "accept", true},
      {"closed_after_each_answer", "minidump", "accept-drop", false},
      {"closed_under_the_next_report", "minidump", "accept-drop-late", false},
  };
  constexpr int kReports = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(std::string(R"({"protocol": ")") + c.protocol +
              R"(", "spool": {"firstRetrySeconds": 0}})");
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = c.protocol;
    options.answers = "503";
    options.keepAlive = true;
    FakeCollector collector(store.Join("collector"), options);
    std::vector<std::string> uuids;
    for (int i = 0; i < kReports; ++i) {
      uuids.push_back(std::string(c.name) + "-" + std::to_string(i));
      ASSERT_EQ(Send(collector.Url(), uuids.back()), QRVSYS_HTTP_STATUS_ERROR);
    }
    collector.SetAnswers(c.answers);
    const HostRun run = SendPending();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kReports)) << run.out;
    for (const std::string& uuid : uuids) {
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) {
                                return line.rfind("sent " + uuid + " ", 0) == 0;
                              }),
                1)
          << run.out;
      EXPECT_TRUE(PathExists(sent_ + "/" + uuid + ".json"));
      EXPECT_NE(ReadFile(trace_).find("Info: Report '" + uuid + "' accepted by the server as '"),
                std::string::npos);
    }
    EXPECT_EQ(CountPending(), 0u);
    const std::vector<nlohmann::json> requests = collector.Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(2 * kReports));
    std::vector<int> ports;
    for (std::size_t i = kReports; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].at("answer").at(0), 200);
      ports.push_back(requests[i].value("clientPort", 0));
    }
    std::sort(ports.begin(), ports.end());
    const auto connections = std::unique(ports.begin(), ports.end()) - ports.begin();
    EXPECT_EQ(connections, c.shared ? 1 : kReports);
  }
}

TEST_F(SendPendingTest, aReportIsNotTriedBeforeItsTimeNorBeforeRetryAfter) {
  struct Case {
    const char* name;
    const char* config;
    const char* retryAfter;
    long long delay;
  };
  const Case cases[] = {
      {"first_retry", R"({"protocol": "minidump", "spool": {"firstRetrySeconds": 900}})", "", 900},
      {"retry_after", R"({"protocol": "minidump", "spool": {"firstRetrySeconds": 0}})", "7200",
       7200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.config);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = "minidump";
    options.answers = "503";
    options.retryAfter = c.retryAfter;
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_EQ(Send(collector.Url(), c.name), QRVSYS_HTTP_STATUS_ERROR);
    const QJsonObject metadata = ReadJson(Entry(c.name) + "/metadata.json");
    const HostRun run = SendPending();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              std::vector<std::string>{std::string("kept ") + c.name +
                                       " the%20server%20answered%20HTTP%20503 next " +
                                       metadata.value("nextAttempt").toString().toStdString()});
    EXPECT_EQ(QDateTime::fromString(metadata.value("nextAttempt").toString(), Qt::ISODate)
                      .toSecsSinceEpoch() -
                  QDateTime::fromString(metadata.value("firstFailure").toString(), Qt::ISODate)
                      .toSecsSinceEpoch(),
              c.delay);
    EXPECT_EQ(collector.Requests().size(), 1u) << "not due: no request";
    ASSERT_EQ(system(("rm -rf '" + Entry(c.name) + "'").c_str()), 0);
  }
}

TEST_F(SendPendingTest, finalAndTemporaryAnswersAtALaterAttempt) {
  struct Case {
    const char* answer;
    const char* line;  // after the uuid
    bool pending;
  };
  const Case cases[] = {
      {"400", "dropped %s the%20server%20answered%20HTTP%20400", false},
      {"413", "dropped %s the%20server%20answered%20HTTP%20413", false},
      {"discard", "dropped %s the%20server%20discarded%20the%20report%20(Discarded=rejected)",
       false},
      {"429", "kept %s the%20server%20answered%20HTTP%20429 next ", true},
      {"500", "kept %s the%20server%20answered%20HTTP%20500 next ", true},
      {"503", "kept %s the%20server%20answered%20HTTP%20503 next ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = "minidump";
    options.answers = std::string("503,") + c.answer;
    FakeCollector collector(store.Join("collector"), options);
    const std::string uuid = std::string("answer-") + c.answer;
    ASSERT_EQ(Send(collector.Url(), uuid), QRVSYS_HTTP_STATUS_ERROR);
    const HostRun run = SendPending();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string expected = c.line;
    expected.replace(expected.find("%s"), 2, uuid);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
    EXPECT_EQ(PathExists(Entry(uuid)), c.pending);
    EXPECT_EQ(collector.Requests().size(), 2u);
    if (c.pending) {
      EXPECT_EQ(ReadJson(Entry(uuid) + "/metadata.json").value("attempts").toInt(), 2);
      ASSERT_EQ(system(("rm -rf '" + Entry(uuid) + "'").c_str()), 0);
    }
  }
}

TEST_F(SendPendingTest, anOutageOfAHundredRunsCostsAtMostMaxAttemptsRequests) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503";
  FakeCollector collector(store.Join("collector"), options);
  for (const char* uuid : {"outage-1", "outage-2"}) {
    ASSERT_EQ(Send(collector.Url(), uuid), QRVSYS_HTTP_STATUS_ERROR);
  }
  std::vector<std::string> dropped;
  for (int run = 1; run <= 100; ++run) {
    const HostRun host = SendPending();
    ASSERT_EQ(host.exitCode, 0) << host.err;
    for (const std::string& line : Lines(host.out)) {
      if (line.rfind("dropped ", 0) == 0) {
        dropped.push_back(std::to_string(run) + ": " + line);
      }
    }
  }
  // Six attempts each, the dialog's first included, then dropped on the fifth run.
  EXPECT_EQ(collector.Requests().size(), 12u);
  EXPECT_EQ(dropped, (std::vector<std::string>{
                         "5: dropped outage-1 the%20server%20answered%20HTTP%20503;%20no%20attempt"
                         "%20left%20after%206%20attempts",
                         "5: dropped outage-2 the%20server%20answered%20HTTP%20503;%20no%20attempt"
                         "%20left%20after%206%20attempts"}));
  EXPECT_EQ(CountPending(), 0u);
}

TEST_F(SendPendingTest, aRunKilledMidSendLeavesTheReportPendingAndASecondRunKeepsOff) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503,stall,accept";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url()), QRVSYS_HTTP_STATUS_ERROR);

  // The first run is stopped dead while the collector holds its upload half-way.
  QProcess stalled;
  stalled.start(QString::fromStdString(HostPath()), {"--send-pending"});
  ASSERT_TRUE(stalled.waitForStarted(10000));
  ASSERT_TRUE(collector.WaitForStall(2, 20000));
  {
    SCOPED_TRACE("a second run while the first holds the report");
    const HostRun second = SendPending();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const std::vector<std::string> lines = Lines(second.out);
    ASSERT_EQ(lines.size(), 1u) << second.out;
    EXPECT_EQ(lines[0].rfind(
                  std::string("kept ") + kUuid + " another%20process%20is%20sending%20it%20now", 0),
              0u)
        << lines[0];
    EXPECT_EQ(collector.Requests().size(), 2u) << "never two senders of one report";
  }
  ASSERT_EQ(kill(static_cast<pid_t>(stalled.processId()), SIGKILL), 0);
  ASSERT_TRUE(stalled.waitForFinished(10000));
  ASSERT_TRUE(PathExists(Entry() + "/metadata.json")) << "still pending, not lost";
  EXPECT_EQ(ReadJson(Entry() + "/metadata.json").value("attempts").toInt(), 2);

  const HostRun after = SendPending();
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(Lines(after.out).size(), 1u);
  EXPECT_EQ(after.out.rfind(std::string("sent ") + kUuid + " ", 0), 0u) << after.out;
  EXPECT_EQ(collector.Requests().size(), 3u);
  EXPECT_EQ(collector.Accepted(), 1) << "delivered once, not twice";
  EXPECT_EQ(CountPending(), 0u);
  EXPECT_TRUE(PathExists(sent_ + "/" + kUuid + ".json"));
}

TEST_F(SendPendingTest, aHostileSpoolIsSetAsideReportByReportAndNeverFollowed) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url(), "good"), QRVSYS_HTTP_STATUS_ERROR);
  ASSERT_EQ(Send(collector.Url(), "damaged"), QRVSYS_HTTP_STATUS_ERROR);
  ASSERT_TRUE(WriteFile(Entry("damaged") + "/metadata.json", "{\"uuid\": \"damaged\", \"attem"));
  ASSERT_EQ(Send(collector.Url(), "no-copy"), QRVSYS_HTTP_STATUS_ERROR);
  ASSERT_EQ(unlink((Entry("no-copy") + "/report.zip").c_str()), 0);
  const std::string victim = dir_.Join("victim");
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(victim + "/metadata.json", ReadFile(Entry("good") + "/metadata.json")));
  ASSERT_EQ(symlink(victim.c_str(), Entry("linked").c_str()), 0);
  ASSERT_TRUE(WriteFile(Entry("stray-file"), "x"));
  std::vector<std::string> expected = {
      "dropped damaged its%20metadata%20is%20damaged,%20set%20aside",
      "sent good ",
      "dropped linked a%20symbolic%20link,%20set%20aside",
      "dropped no-copy its%20copy%20of%20the%20report%20is%20missing,%20set%20aside",
      "dropped stray-file not%20a%20folder,%20set%20aside",
  };
  if (geteuid() == 0) {
    ASSERT_EQ(Send(collector.Url(), "foreign"), QRVSYS_HTTP_STATUS_ERROR);
    ASSERT_EQ(chown(Entry("foreign").c_str(), 4321, 4321), 0);
    expected.insert(expected.begin() + 1,
                    "dropped foreign not%20owned%20by%20this%20user,%20set%20aside");
  }
  collector.SetAnswers("accept");
  const HostRun run = SendPending();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), expected.size()) << run.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]);
  }
  EXPECT_EQ(CountEntries(victim), 1u) << "the link's target is left alone";
  EXPECT_EQ(collector.Accepted(), 1);
  // Everything set aside is hidden: no later run sees it again.
  const HostRun again = SendPending();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "");
  const std::string trace = ReadFile(trace_);
  EXPECT_NE(trace.find("Warning: Pending report 'damaged' set aside: its metadata is damaged, now "
                       "'.damaged-damaged-"),
            std::string::npos)
      << trace;
}

// The age bound is tested on a clock of the test's own (PendingReports_test.cpp): a first failure
// before this build is a wrong clock's.
TEST_F(SendPendingTest, reportsBeyondTheBoundsAreDroppedOldestFirst) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"firstRetrySeconds": 3600, "maxReports": 2}})");
  for (const char* uuid : {"a-old", "b-middle", "c-new"}) {
    ASSERT_EQ(Send(server.Url(), uuid), QRVSYS_HTTP_STATUS_ERROR);
  }
  // Three kept under a bound of two: the first kept went when the third came.
  EXPECT_FALSE(PathExists(Entry("a-old")));
  const HostRun run = SendPending();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0].rfind("kept b-middle the%20server%20answered%20HTTP%20500 next ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("kept c-new the%20server%20answered%20HTTP%20500 next ", 0), 0u)
      << lines[1];
  EXPECT_EQ(server.connections(), 3) << "no attempt for what was dropped, none before its time";
}

TEST_F(SendPendingTest, theHostTakesOnlyTheCommunicationPluginAndSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* error;
  };
  const Case cases[] = {
      {{"--detailed"},
       2,
       "QRVSysWatchDogHost: --send-pending takes no option but --comm-plugin "
       "NAME\n"},
      {{"--comm-plugin", "NoSuchPlugin"},
       3,
       "QRVSysWatchDogHost: no entry point 'QRVSysIRSendReportSendPending' in the plug-in "
       "'NoSuchPlugin'\n"},
      {{"--comm-plugin", "QRVSysIRSendReport00"},
       3,
       "QRVSysWatchDogHost: no entry point 'QRVSysIRSendReportSendPending' in the plug-in "
       "'QRVSysIRSendReport00'\n"},
      {{"--comm-plugin", "QRVSysIRSendReportHttp"}, 0, ""},
  };
  for (const Case& c : cases) {
    const HostRun run = SendPending(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.error;
    EXPECT_EQ(run.err, c.error);
  }
  // A spool that may not be used: the run fails, says why in the trace.
  ASSERT_EQ(mkdir(dir_.Join("state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir_.Join("state/QRVSysIRSendReport").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(pending_.c_str(), 0777), 0);
  ASSERT_EQ(chmod(pending_.c_str(), 0777), 0);
  const HostRun refused = SendPending();
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(ReadFile(trace_).find("Warning: Pending reports not sent: the spool '" + pending_ +
                                  "' is refused: writable by others"),
            std::string::npos)
      << ReadFile(trace_);
}

// A report folder or file that another user could have changed, or that is not the report's own
// (a link, a second name of a file elsewhere), is set aside before anything in it is read: the
// report goes neither to the address another user wrote nor with a file from outside the spool.
TEST_F(SendPendingTest, aReportOthersCouldChangeIsSetAsideUnread) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503";
  FakeCollector collector(store.Join("collector"), options);
  FakeCollector::Options attackerOptions;
  attackerOptions.protocol = "minidump";
  FakeCollector attacker(store.Join("attacker"), attackerOptions);
  const std::string victimAddress = dir_.Join("victim-address");
  const std::string victimArchive = dir_.Join("victim.zip");
  const std::string victimFile = dir_.Join("victim-file");
  ASSERT_TRUE(WriteFile(victimAddress, attacker.Url()));
  ASSERT_TRUE(ZipBuilder().File("secret.dmp", SmallMinidump()).WriteTo(victimArchive));
  ASSERT_TRUE(WriteFile(victimFile, "unmodified"));
  const std::string victimArchiveBytes = ReadFile(victimArchive);

  struct Case {
    const char* name;
    std::function<bool(const std::string& entry)> tamper;
    const char* why;
  };
  const auto replaceAddress = [&](const std::string& entry) {
    return WriteFile(entry + "/address", attacker.Url());
  };
  const auto linkTo = [](const std::string& target, const std::string& at) {
    return unlink(at.c_str()) == 0 && link(target.c_str(), at.c_str()) == 0;
  };
  std::vector<Case> cases = {
      {"folder_writable_by_others",
       [&](const std::string& e) { return chmod(e.c_str(), 0777) == 0 && replaceAddress(e); },
       "writable by others"},
      {"folder_writable_by_group",
       [&](const std::string& e) { return chmod(e.c_str(), 0770) == 0 && replaceAddress(e); },
       "writable by others"},
      {"address_writable_by_others",
       [&](const std::string& e) {
         return replaceAddress(e) && chmod((e + "/address").c_str(), 0666) == 0;
       },
       "its file 'address' is writable by others"},
      {"metadata_writable_by_group",
       [](const std::string& e) { return chmod((e + "/metadata.json").c_str(), 0620) == 0; },
       "its file 'metadata.json' is writable by others"},
      {"address_hard_link",
       [&](const std::string& e) { return linkTo(victimAddress, e + "/address"); },
       "its file 'address' has 2 links"},
      {"archive_hard_link",
       [&](const std::string& e) { return linkTo(victimArchive, e + "/report.zip"); },
       "its file 'report.zip' has 2 links"},
      {"lock_hard_link", [&](const std::string& e) { return linkTo(victimFile, e + "/lock"); },
       "its file 'lock' has 2 links"},
      {"address_symbolic_link",
       [&](const std::string& e) {
         return unlink((e + "/address").c_str()) == 0 &&
                symlink(victimAddress.c_str(), (e + "/address").c_str()) == 0;
       },
       "its file 'address' is a symbolic link"},
      {"archive_symbolic_link",
       [&](const std::string& e) {
         return unlink((e + "/report.zip").c_str()) == 0 &&
                symlink(victimArchive.c_str(), (e + "/report.zip").c_str()) == 0;
       },
       "its file 'report.zip' is a symbolic link"},
      {"folder_inside", [](const std::string& e) { return mkdir((e + "/x").c_str(), 0700) == 0; },
       "its file 'x' is not a regular file"},
  };
  if (geteuid() == 0) {
    cases.push_back({"address_of_another_user",
                     [&](const std::string& e) {
                       return replaceAddress(e) && chown((e + "/address").c_str(), 4321, 4321) == 0;
                     },
                     "its file 'address' is not owned by this user"});
  }
  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Send(collector.Url(), c.name), QRVSYS_HTTP_STATUS_ERROR);
    ++requests;
    ASSERT_TRUE(c.tamper(Entry(c.name)));
    collector.SetAnswers("accept");
    const HostRun run = SendPending();
    collector.SetAnswers("503");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              std::vector<std::string>{std::string("dropped ") + c.name + " " +
                                       AsField(std::string(c.why) + ", set aside")});
    EXPECT_NE(ReadFile(trace_).find(std::string("Warning: Pending report '") + c.name +
                                    "' set aside: " + c.why + ", now '.damaged-" + c.name + "-"),
              std::string::npos)
        << ReadFile(trace_);
    EXPECT_FALSE(PathExists(Entry(c.name)));
    EXPECT_EQ(collector.Requests().size(), requests) << "not sent";
    EXPECT_EQ(attacker.Requests().size(), 0u) << "never to another user's address";
    EXPECT_EQ(ReadFile(victimAddress), attacker.Url());
    EXPECT_EQ(ReadFile(victimArchive), victimArchiveBytes);
    EXPECT_EQ(ReadFile(victimFile), "unmodified");
  }
  // Set aside whole, nothing in it removed.
  std::size_t setAside = 0;
  for (const std::string& name : ListEntries(pending_)) {
    setAside += name.rfind(".damaged-", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(setAside, cases.size());
}

// Every name below `folder` with its kind, size, mode and time, to tell that nothing changed.
std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> tree;
  std::vector<std::string> todo = {""};
  while (!todo.empty()) {
    const std::string relative = todo.back();
    todo.pop_back();
    for (const std::string& name : ListEntries(folder + relative)) {
      const std::string path = folder + relative + "/" + name;
      struct stat status {};
      if (lstat(path.c_str(), &status) != 0) {
        continue;
      }
      tree.push_back(relative + "/" + name + " " + std::to_string(status.st_mode) + " " +
                     std::to_string(status.st_size) + " " + std::to_string(status.st_mtime) + " " +
                     (S_ISREG(status.st_mode) ? ReadFile(path) : std::string()));
      if (S_ISDIR(status.st_mode)) {
        todo.push_back(relative + "/" + name);
      }
    }
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

// A spool folder configured at a place that holds the user's own things (a home) is refused whole:
// nothing in it is read, renamed, written or removed, by a run nor by a failed send.
TEST_F(SendPendingTest, aFolderThatHoldsOtherThingsIsNoSpool) {
  const std::string home = dir_.Join("home");
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  for (const char* folder : {"/.gone-fishing", "/.new-project", "/Documents", "/.damaged-x"}) {
    ASSERT_EQ(mkdir((home + folder).c_str(), 0700), 0);
  }
  ASSERT_TRUE(WriteFile(home + "/.gone-fishing/rod.txt", "rod"));
  ASSERT_TRUE(WriteFile(home + "/.new-project/plan.txt", "plan"));
  ASSERT_TRUE(WriteFile(home + "/Documents/letter.txt", "letter"));
  ASSERT_TRUE(WriteFile(home + "/notes.txt", "notes"));
  // Made long ago, as a run that died would have left a report it was writing.
  const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes((home + "/.new-project").c_str(), old), 0);
  const std::vector<std::string> before = TreeOf(home);
  Configure(R"({"protocol": "minidump", "spool": {"dir": ")" + home + "\"}}");
  const std::string why = "not empty and without the spool's marker '.QRVSysIRSendReport-spool'";

  const HostRun run = SendPending();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(ReadFile(trace_).find("Warning: Pending reports not sent: the spool '" + home +
                                  "' is refused: " + why),
            std::string::npos)
      << ReadFile(trace_);
  EXPECT_EQ(TreeOf(home), before);

  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  TraceCapture trace;
  EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_TRUE(trace.Contains(std::string("Warning: Report '") + kUuid +
                             "' not kept for a later attempt: the spool '" + home +
                             "' is refused: " + why))
      << ReadFile(trace.path());
  EXPECT_EQ(TreeOf(home), before);
}

// The default spool of a version that made no marker is taken as it is, and marked, when it holds
// only what a spool holds; anything else in it and it is refused whole, untouched.
TEST_F(SendPendingTest, aDefaultSpoolWithoutItsMarkerIsTakenOnlyWhenItHoldsOnlyReports) {
  struct Case {
    const char* name;
    const char* extra;  // made beside the report: a folder when it ends in '/'
    bool taken;
  };
  const Case cases[] = {
      {"reports_only", "", true},
      {"with_what_an_earlier_run_set_aside", ".damaged-gone-0123456789ab/", true},
      {"with_a_report_being_written", ".new-other-0123456789ab/", true},
      {"with_a_file_of_the_user", "notes.txt", false},
      {"with_a_folder_of_the_user", "Documents/", false},
  };
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503";
  FakeCollector collector(store.Join("collector"), options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Send(collector.Url(), c.name), QRVSYS_HTTP_STATUS_ERROR);
    const std::string marker = pending_ + "/.QRVSysIRSendReport-spool";
    ASSERT_TRUE(PathExists(marker)) << "a spool is made with its marker";
    ASSERT_EQ(unlink(marker.c_str()), 0);
    std::string extra = c.extra;
    if (!extra.empty() && extra.back() == '/') {
      extra.pop_back();
      ASSERT_EQ(mkdir((pending_ + "/" + extra).c_str(), 0700), 0);
      ASSERT_TRUE(WriteFile(pending_ + "/" + extra + "/letter.txt", "letter"));
    } else if (!extra.empty()) {
      ASSERT_TRUE(WriteFile(pending_ + "/" + extra, "notes"));
    }
    const std::vector<std::string> before = TreeOf(pending_);
    collector.SetAnswers("accept");
    const HostRun run = SendPending();
    collector.SetAnswers("503");
    if (c.taken) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out.rfind(std::string("sent ") + c.name + " ", 0), 0u) << run.out;
      EXPECT_TRUE(PathExists(marker));
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(ReadFile(trace_).find("Warning: Pending reports not sent: the spool '" + pending_ +
                                      "' is refused: without the spool's marker "
                                      "'.QRVSysIRSendReport-spool' and holding '" +
                                      extra + "', which no spool makes"),
                std::string::npos)
          << ReadFile(trace_);
      EXPECT_EQ(TreeOf(pending_), before);
    }
    ASSERT_EQ(system(("rm -rf '" + pending_ + "'").c_str()), 0);
  }
}

// Inside a spool, what a crashed run left is cleaned up by its exact shape; a name of another
// shape, hidden or not, is never renamed or removed.
TEST_F(SendPendingTest, insideASpoolOnlyNamesOfItsOwnShapeAreRenamedOrRemoved) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"firstRetrySeconds": 3600}})");
  ASSERT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
  const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* folder : {"/.gone-fishing", "/.new-project", "/My Documents", "/naïve",
                             "/.gone-r-0123456789ab", "/.new-r-0123456789ab"}) {
    ASSERT_EQ(mkdir((pending_ + folder).c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(pending_ + folder + "/file.txt", "file"));
    ASSERT_EQ(utimes((pending_ + folder).c_str(), old), 0);
  }
  const HostRun run = SendPending();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
  EXPECT_EQ(run.out.rfind(std::string("kept ") + kUuid + " ", 0), 0u) << run.out;
  for (const char* folder : {"/.gone-fishing", "/.new-project", "/My Documents", "/naïve"}) {
    EXPECT_EQ(ReadFile(pending_ + folder + "/file.txt"), "file") << folder;
  }
  EXPECT_FALSE(PathExists(pending_ + "/.gone-r-0123456789ab")) << "half removed: removed";
  EXPECT_FALSE(PathExists(pending_ + "/.new-r-0123456789ab")) << "half written long ago: removed";
  const std::string trace = ReadFile(trace_);
  EXPECT_NE(trace.find("Warning: 'My Documents' in the spool is no pending report: left as it is"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("Warning: 'naïve' in the spool is no pending report: left as it is"),
            std::string::npos)
      << trace;
}

// The text of `object[key]`, "-" when it has none.
std::string FieldOf(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "-";
}

// The parts of a recorded request as the collector saw them, the boundary aside.
std::vector<std::string> PartsOf(const nlohmann::json& request) {
  std::vector<std::string> parts;
  for (const nlohmann::json& part : request.value("parts", nlohmann::json::array())) {
    parts.push_back(FieldOf(part, "name") + " " + FieldOf(part, "filename") + " " +
                    FieldOf(part, "sha256"));
  }
  return parts;
}

// A report kept after an outage is sent later in the form it was first tried in, even by a run
// that finds another configuration (the timer's, without QRVSYS_HTTP_CONFIG): only the transport
// settings come from the configuration of the run.
TEST_F(SendPendingTest, aKeptReportIsSentLaterInTheFormItWasFirstTriedIn) {
  Configure(R"({"protocol": "minidump", "product": "Demo", "version": "2.1", "clientId": "inst-7",
                "annotations": {"channel": "beta", "build": "4711"}, "attachments": "entries",
                "gzip": true, "spool": {"firstRetrySeconds": 0}})");
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503,stall,accept";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url()), QRVSYS_HTTP_STATUS_ERROR);
  const std::vector<std::string> first = PartsOf(collector.Requests().at(0));
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(FieldOf(collector.Requests().at(0), "contentEncoding"), "gzip");

  // The run's own configuration: another form, and a low-speed bound of its own.
  const std::string runConfig = dir_.Join("run-config.json");
  ASSERT_TRUE(WriteFile(runConfig, R"({"protocol": "archive", "lowSpeedBytesPerSecond": 100000000,
                                       "lowSpeedSeconds": 1, "spool": {"firstRetrySeconds": 0}})"));
  const HostRun stalled = RunHost(
      {"--send-pending"}, {{"QRVSYS_TRACE_FILE", trace_}, {"QRVSYS_HTTP_CONFIG", runConfig}});
  ASSERT_EQ(stalled.exitCode, 0) << stalled.err;
  EXPECT_EQ(
      stalled.out.rfind(std::string("kept ") + kUuid +
                            " less%20than%20100000000%20bytes%20per%20second%20for%201%20s next ",
                        0),
      0u)
      << stalled.out;

  // The timer's run: no configuration named at all.
  const HostRun run =
      RunHost({"--send-pending"}, {{"QRVSYS_TRACE_FILE", trace_}, {"QRVSYS_HTTP_CONFIG", ""}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind(std::string("sent ") + kUuid + " ", 0), 0u) << run.out;
  const std::vector<nlohmann::json> requests = collector.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(PartsOf(requests[2]), first) << "the same form, part by part";
  EXPECT_EQ(FieldOf(requests[2], "contentEncoding"), "gzip");
  EXPECT_EQ(collector.Accepted(), 1);
  EXPECT_EQ(ReadJson(sent_ + "/" + kUuid + ".json").value("protocol").toString().toStdString(),
            "minidump");
  EXPECT_EQ(ReadFile(trace_).find("records no form"), std::string::npos);
}

// The host's run sets no locale: it reads the archive in the C locale, where libarchive gave an
// entry beyond ASCII no name. Every entry goes under its own.
TEST_F(SendPendingTest, aKeptReportGoesWithTheNamesOfItsEntries) {
  const std::vector<EntryNameCase> cases = EntryNameCases("C");
  std::vector<NamedZipEntry> entries = {{"crash/minidump.dmp", false, "", SmallMinidump()}};
  for (const EntryNameCase& c : cases) {
    entries.push_back(c.entry);
  }
  ASSERT_TRUE(WriteNamedZip(archive_, entries));
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503,accept";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url()), QRVSYS_HTTP_STATUS_ERROR);
  const HostRun run = SendPending();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.rfind(std::string("sent ") + kUuid + " ", 0), 0u) << run.out;
  const std::vector<nlohmann::json> requests = collector.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const nlohmann::json parts = requests[1].value("parts", nlohmann::json::array());
  ASSERT_EQ(parts.size(), cases.size() + 3) << parts.dump(1);  // prod, ver and the dump first
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const EntryNameCase& c = cases[i];
    SCOPED_TRACE(c.why);
    const std::size_t slash = c.shown.rfind('/');
    EXPECT_EQ(FieldOf(parts[i + 3], "name"), c.shown);
    EXPECT_EQ(FieldOf(parts[i + 3], "filename"),
              slash == std::string::npos ? c.shown : c.shown.substr(slash + 1));
  }
}

// A report kept before its form was recorded goes in the form of the configuration of the run that
// first tries it again, said once; from then on it keeps that form.
TEST_F(SendPendingTest, aReportKeptWithoutItsFormTakesTheCurrentOneOnceAndSaysSo) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503";
  FakeCollector collector(store.Join("collector"), options);
  ASSERT_EQ(Send(collector.Url()), QRVSYS_HTTP_STATUS_ERROR);
  const std::string file = Entry() + "/metadata.json";
  QJsonObject metadata = ReadJson(file);
  ASSERT_TRUE(metadata.contains("form")) << ReadFile(file);
  metadata.remove("form");
  ASSERT_TRUE(WriteFile(file, QJsonDocument(metadata).toJson().toStdString()));

  Configure(R"({"protocol": "minidump", "product": "Now", "spool": {"firstRetrySeconds": 0}})");
  const HostRun failed = SendPending();
  ASSERT_EQ(failed.exitCode, 0) << failed.err;
  Configure(R"({"protocol": "archive", "spool": {"firstRetrySeconds": 0}})");
  collector.SetAnswers("accept");
  const HostRun sent = SendPending();
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out.rfind(std::string("sent ") + kUuid + " ", 0), 0u) << sent.out;
  const std::vector<nlohmann::json> requests = collector.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    bool product = false;
    for (const nlohmann::json& part : requests[i].value("parts", nlohmann::json::array())) {
      product = product || (FieldOf(part, "name") == "prod" && FieldOf(part, "text") == "Now");
    }
    EXPECT_TRUE(product) << requests[i].dump();
  }
  const std::string trace = ReadFile(trace_);
  const std::string warning = std::string("Warning: Report '") + kUuid +
                              "' records no form: it is sent as the configuration now says "
                              "(protocol 'minidump')";
  const std::size_t at = trace.find(warning);
  EXPECT_NE(at, std::string::npos) << trace;
  EXPECT_EQ(trace.find(warning, at + 1), std::string::npos) << "said once";
}

// A report kept while the clock was wrong (behind, before this product was built; or far ahead)
// is tried at the first run with the right clock, its age counted from then; a next attempt a few
// hours ahead is an ordinary back-off and is kept to.
TEST_F(SendPendingTest, timesAWrongClockWroteAreNotTakenForFacts) {
  struct Case {
    const char* name;
    const char* firstFailure;  // "now" for the test's own time
    const char* nextAttempt;   // "soon" for three hours ahead
    bool tried;
  };
  const Case cases[] = {
      {"kept_in_2001", "2001-01-01T00:00:00Z", "2001-01-01T00:15:00Z", true},
      {"kept_in_2040", "2040-01-01T00:00:00Z", "2040-01-01T00:15:00Z", true},
      {"next_in_2040", "now", "2040-01-01T00:15:00Z", true},
      {"next_in_three_hours", "now", "soon", false},
  };
  Configure(R"({"protocol": "minidump", "spool": {"maxAgeDays": 30}})");
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503";
  FakeCollector collector(store.Join("collector"), options);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Send(collector.Url(), c.name), QRVSYS_HTTP_STATUS_ERROR);
    const std::string file = Entry(c.name) + "/metadata.json";
    QJsonObject metadata = ReadJson(file);
    const auto at = [&now](const char* text) {
      return std::string(text) == "now"    ? now.toString(Qt::ISODate)
             : std::string(text) == "soon" ? now.addSecs(3 * 3600).toString(Qt::ISODate)
                                           : QString(text);
    };
    metadata.insert("firstFailure", at(c.firstFailure));
    metadata.insert("nextAttempt", at(c.nextAttempt));
    ASSERT_TRUE(WriteFile(file, QJsonDocument(metadata).toJson().toStdString()));
  }
  collector.SetAnswers("accept");
  const HostRun run = SendPending();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), std::size(cases)) << run.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(
        lines[i].rfind(std::string(cases[i].tried ? "sent " : "kept ") + cases[i].name + " ", 0),
        0u)
        << lines[i];
  }
  EXPECT_EQ(collector.Accepted(), 3);
  const std::string trace = ReadFile(trace_);
  for (const std::string& expected :
       {std::string("Warning: Report 'kept_in_2001' was kept under a wrong clock: its first "
                    "failure, 2001-01-01T00:00:00Z, is before this product was built; its age "
                    "counts from now"),
        std::string("Warning: Report 'kept_in_2040' was kept under a wrong clock: its first "
                    "failure, 2040-01-01T00:00:00Z, is still to come; its age counts from now"),
        std::string("Warning: Report 'next_in_2040' was kept under a wrong clock: its next "
                    "attempt, 2040-01-01T00:15:00Z, is further ahead than the longest back-off; "
                    "it is tried now")}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected << "\n" << trace;
  }
  EXPECT_EQ(trace.find("Report 'next_in_three_hours' was kept under a wrong clock"),
            std::string::npos);
}

// A line per report, whatever its files hold: a reason with a line break cannot forge a line.
TEST_F(SendPendingTest, eachReportIsOneLineWhateverItsFilesHold) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"firstRetrySeconds": 900}})");
  ASSERT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
  const std::string file = Entry() + "/metadata.json";
  QJsonObject metadata = ReadJson(file);
  metadata.insert("lastReason", "broken\nsent forged 1");
  ASSERT_TRUE(WriteFile(file, QJsonDocument(metadata).toJson().toStdString()));
  const HostRun run = SendPending();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0].rfind(std::string("kept ") + kUuid + " broken%0Asent%20forged%201 next ", 0),
            0u)
      << lines[0];
}

// Each field of a line is one word for a script: a server's report ID with spaces cannot make the
// line read as another, nor an ID "-" as no ID at all.
TEST_F(SendPendingTest, aServerIdIsOneFieldOfTheSentLine) {
  struct Case {
    const char* name;
    const char* id;
    const char* field;
  };
  const Case cases[] = {
      {"spaces", "bp-1 dropped other-report too old", "bp-1%20dropped%20other-report%20too%20old"},
      {"percent", "50%20", "50%2520"},
      {"dash", "-", "%2D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = "minidump";
    options.answers = "503,accept";
    options.style = std::string("plain:") + c.id;
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_EQ(Send(collector.Url(), c.name), QRVSYS_HTTP_STATUS_ERROR);
    const HostRun run = SendPending();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              std::vector<std::string>{std::string("sent ") + c.name + " " + c.field});
    EXPECT_EQ(ReadJson(sent_ + "/" + c.name + ".json").value("serverId").toString().toStdString(),
              c.id)
        << "the record keeps the ID as given";
  }
}

// Through the dialog as a user runs it: only a report the user chose to send is ever kept.
TEST_F(SendPendingTest, doNotSendNeverKeepsAReportAndSendReportKeepsItOnFailure) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
  for (const char* button : {"SendReportNO", "SendReportYES"}) {
    SCOPED_TRACE(button);
    const HostRun run = RunHost(
        {"--detailed", "--crash", "--uuid", "dialog-1", "--report", archive_, "--comm-plugin",
         "QRVSysIRSendReportHttp", "--server", closed, "--act", std::string(button) + "@300"},
        {{"TMPDIR", dir_.path()}, {"QRVSYS_TRACE_FILE", trace_}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("status 4"), std::string::npos);
    EXPECT_EQ(PathExists(Entry("dialog-1")), std::string(button) == "SendReportYES")
        << ReadFile(trace_);
  }
  EXPECT_TRUE(PathExists(archive_)) << "the dialog keeps the archive of a failed send";
}

// Through a vendor's dialog as a person uses it: what they typed goes with a report kept for a
// later attempt, and reaches the collector when that attempt sends it; never the trace, never the
// sent record.
TEST_F(SendPendingTest, aCommentTypedInTheDialogIsSentWithTheKeptReportLater) {
  ScopedTempDir store;
  FakeCollector::Options options;
  options.protocol = "minidump";
  options.answers = "503";
  FakeCollector collector(store.Join("collector"), options);
  const std::string ui = dir_.Join("ui.json");
  ASSERT_TRUE(WriteFile(ui, R"({"comment": true, "email": true})"));
  const std::string comment = "Saving a drawing \xC3\xA0 deux niveaux\nthen it froze";
  const HostRun run =
      RunHost({"--detailed", "--crash", "--uuid", kUuid, "--report", archive_, "--comm-plugin",
               "QRVSysIRSendReportHttp", "--server", collector.Url(), "--type",
               "CommentEditor@100=" + comment, "--type", "EmailEditor@150=ana@example.test",
               "--act", "SendReportYES@300"},
              {{"TMPDIR", dir_.path()}, {"QRVSYS_TRACE_FILE", trace_}, {"QRVSYS_UI_CONFIG", ui}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(PathExists(Entry())) << ReadFile(trace_);
  ASSERT_EQ(collector.Requests().size(), 1u);

  collector.SetAnswers("accept");
  const HostRun later = SendPending();
  ASSERT_EQ(later.exitCode, 0) << later.err;
  const std::vector<nlohmann::json> requests = collector.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const nlohmann::json typed = {{"comments", comment}, {"email", "ana@example.test"}};
  EXPECT_EQ(requests[1].value("userFields", nlohmann::json()), typed);
  EXPECT_FALSE(PathExists(Entry()));
  const std::string trace = ReadFile(trace_);
  EXPECT_NE(trace.find("accepted by the server"), std::string::npos) << trace;
  for (const std::string& text : {std::string("deux niveaux"), std::string("then it froze"),
                                  std::string("ana@example.test")}) {
    EXPECT_EQ(trace.find(text), std::string::npos) << text;
    EXPECT_EQ(ReadFile(sent_ + "/" + kUuid + ".json").find(text), std::string::npos) << text;
  }
}

// What a run prints reaches a terminal: no control character of a name or a reason read from the
// spool stays raw, C1 controls (CSI, U+009B) included.
TEST_F(SendPendingTest, noControlCharacterOfTheSpoolReachesTheLinesRaw) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"firstRetrySeconds": 900}})");
  ASSERT_EQ(Send(server.Url()), QRVSYS_HTTP_STATUS_ERROR);
  const std::string file = Entry() + "/metadata.json";
  QJsonObject metadata = ReadJson(file);
  metadata.insert("lastReason", QString::fromUtf8("reason \xc2\x9b"
                                                  "2J \x1b[31m"));
  ASSERT_TRUE(WriteFile(file, QJsonDocument(metadata).toJson().toStdString()));
  ASSERT_TRUE(WriteFile(pending_ + "/stray-\xc2\x9b"
                                   "31m\x1b]0;t\x07",
                        "x"));
  const HostRun run = SendPending();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0].rfind(std::string("kept ") + kUuid + " reason%20%C2%9B2J%20%1B[31m next ", 0),
            0u)
      << lines[0];
  // A name the spool never makes is left where it is and named in the trace alone.
  EXPECT_TRUE(PathExists(pending_ + "/stray-\xc2\x9b"
                                    "31m\x1b]0;t\x07"));
  std::vector<std::string> shown = lines;
  for (const std::string& line : Lines(ReadFile(trace_))) {
    if (line.find("in the spool is no pending report") != std::string::npos) {
      shown.push_back(line);
    }
  }
  ASSERT_EQ(shown.size(), 2u) << ReadFile(trace_);
  for (const std::string& line : shown) {
    for (const char* raw : {"\x1b", "\x07", "\xc2\x9b"}) {
      EXPECT_EQ(line.find(raw), std::string::npos) << line;
    }
  }
}

}  // namespace
