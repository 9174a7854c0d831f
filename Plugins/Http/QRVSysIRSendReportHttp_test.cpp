// SPDX-License-Identifier: MIT
// The reference communication plug-in, loaded by name, against the project's report receiver and
// against misbehaving servers, all on the loopback interface.
#include <gtest/gtest.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HttpReceiverFixture.h"
#include "LoopbackServer.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "SmallMinidump.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

// One receiver takes four sends in a row, so each pass depends on the ones before it having stored
// exactly one report. That is why the send is an ASSERT: after a failed one, the folder numbers
// below would no longer match.
TEST_F(HttpPluginTest, deliversArchiveByteIdenticalWithUuidAndFlags) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  // No bit, each bit alone, then both together. The receiver's copy is compared as decimal text,
  // so 0x110 must be stored as "272".
  const int32_t flagWords[] = {0, 0x10, 0x100, 0x110};
  for (std::size_t i = 0; i < std::size(flagWords); ++i) {
    SCOPED_TRACE("flags " + std::to_string(flagWords[i]));
    const std::string uuid = "report-" + std::to_string(i);
    ASSERT_EQ(Send(receiver.Url(), archive_, flagWords[i], uuid), QRVSYS_HTTP_SENT);
    // The receiver numbers its folders from 1 in order of arrival, so the send with i = 0 is
    // looked for in "/1".
    const std::string folder = store_ + "/" + std::to_string(i + 1);
    EXPECT_TRUE(ReadFile(folder + "/archive") == archiveBytes_);
    EXPECT_EQ(ReadFile(folder + "/uuid"), uuid);
    EXPECT_EQ(ReadFile(folder + "/flags"), std::to_string(flagWords[i]));
  }
  EXPECT_EQ(ReadFile(archive_), archiveBytes_) << "the plug-in never touches the archive";
  EXPECT_TRUE(receiver.Stop());
}

TEST_F(HttpPluginTest, deliversEmptyArchiveAndEmptyIdentifier) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  const std::string empty = dir_.Join("empty.zip");
  ASSERT_TRUE(WriteFile(empty, ""));
  ASSERT_EQ(Send(receiver.Url(), empty, 0x10, ""), QRVSYS_HTTP_SENT);
  // Existence is checked on its own, so that the empty content compared next is known to come from
  // a file that was stored.
  EXPECT_TRUE(PathExists(store_ + "/1/archive"));
  EXPECT_EQ(ReadFile(store_ + "/1/archive"), "");
  EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "");
  // The flag word is sent as decimal text: 0x10 is 16.
  EXPECT_EQ(ReadFile(store_ + "/1/flags"), "16");
}

// The entry point is called directly, with one null at a time in the order address, identifier,
// archive. The address "x" has no scheme, so getting the bad-argument result in the last two calls
// also shows that nulls are looked for before the address is judged.
TEST_F(HttpPluginTest, nullStringArgumentsAreRefused) {
  const std::u16string text = u"x";
  int32_t flags = 0;
  EXPECT_EQ(entry_(nullptr, text.c_str(), text.c_str(), &flags), QRVSYS_HTTP_BAD_ARGUMENT);
  EXPECT_EQ(entry_(text.c_str(), nullptr, text.c_str(), &flags), QRVSYS_HTTP_BAD_ARGUMENT);
  EXPECT_EQ(entry_(text.c_str(), text.c_str(), nullptr, &flags), QRVSYS_HTTP_BAD_ARGUMENT);
}

// Each failure: the exact result, well within the timeout, no upload stored, archive untouched.
struct FailureCase {
  // Becomes the last part of the generated test's name, so it must be unique among the rows and
  // hold only letters, digits and underscores.
  const char* name;
  int32_t expected;
  // Makes the address to send to; may start a server that lives as long as the returned holder.
  std::function<std::string(std::shared_ptr<void>& holder, const std::string& receiverUrl)> url;
  // Last and defaulted, so that rows which keep their archive can leave it out. When true, the
  // test deletes the archive just before sending.
  bool archiveVanished = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// FailureCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) {
  *out << failure.name;
}

// Adds the row as a parameter to the plug-in fixture. GoogleTest builds a new fixture object for
// each row, so no row sees the members another one changed.
class HttpFailureTest : public HttpPluginTest, public testing::WithParamInterface<FailureCase> {};

// Returns a function instead of a running server, because the rows are built when the tests are
// registered. The server starts when the row's test calls the function.
std::function<std::string(std::shared_ptr<void>&, const std::string&)> Serving(
    LoopbackServer::Behaviour behaviour) {
  return [behaviour](std::shared_ptr<void>& holder, const std::string&) {
    auto server = std::make_shared<LoopbackServer>(behaviour);
    // A shared_ptr<void> made from a typed one keeps the original deleter, so the server is still
    // destroyed properly when the holder goes out of scope.
    holder = server;
    return server->Url();
  };
}

std::function<std::string(std::shared_ptr<void>&, const std::string&)> Fixed(std::string url) {
  // The address is captured by value, since the returned function outlives this call and its
  // parameter.
  return [url](std::shared_ptr<void>&, const std::string&) { return url; };
}

TEST_P(HttpFailureTest, failsWithinTimeoutAndKeepsArchive) {
  const FailureCase& failure = GetParam();
  // A small total timeout keeps the silent server's case short; the others must not need it.
  ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "1500");
  ScopedEnv connectTimeout("QRVSYS_HTTP_CONNECT_TIMEOUT_MS", "1000");
  // This receiver runs for every row, also for those that send elsewhere. Its bound of 100000
  // bytes matters to the oversized row, which needs an archive larger than that.
  Receiver receiver(store_, {"--max-bytes", "100000"});
  ASSERT_NE(receiver.port(), 0);
  // Must stay in scope until the send has returned: it may own the server, and destroying it
  // earlier would turn the expected failure into another one.
  std::shared_ptr<void> server;
  const std::string url = failure.url(server, receiver.Url());
  if (failure.archiveVanished) {
    ASSERT_TRUE(std::filesystem::remove(std::filesystem::u8path(archive_)));
  }

  const Clock::time_point start = Clock::now();
  // An EXPECT, so that a wrong result still lets the time, the store and the archive be checked
  // for the same row.
  EXPECT_EQ(Send(url, archive_), failure.expected);
  const auto elapsed = Clock::now() - start;
  // The upload's total timeout plus two seconds of slack for a busy machine, 3.5 s in all.
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500 + 2000));

  EXPECT_EQ(CountEntries(store_), 0u) << "nothing may be stored";
  if (failure.archiveVanished) {
    EXPECT_FALSE(PathExists(archive_));
  } else {
    EXPECT_TRUE(ReadFile(archive_) == archiveBytes_) << "the archive stays on disk, unchanged";
  }
}

// Each row pairs a way to get an address with the exact result code. The lambda at the end names
// the tests after the rows, and the last row relies on .invalid being a reserved top-level domain
// that never resolves.
INSTANTIATE_TEST_SUITE_P(
    Failures, HttpFailureTest,
    testing::Values(FailureCase{"no_server_on_port", QRVSYS_HTTP_CONNECT_FAILED,
                                [](std::shared_ptr<void>&, const std::string&) {
                                  // The port is picked when the row runs, not when the rows are
                                  // registered, which leaves little time for another process to
                                  // start listening on it.
                                  return "http://127.0.0.1:" +
                                         std::to_string(ClosedLoopbackPort()) + "/";
                                }},
                    FailureCase{"server_never_answers", QRVSYS_HTTP_TIMEOUT,
                                Serving(LoopbackServer::Behaviour::kSilent)},
                    FailureCase{"server_answers_500", QRVSYS_HTTP_STATUS_ERROR,
                                Serving(LoopbackServer::Behaviour::kStatus500)},
                    FailureCase{"redirect_is_not_followed", QRVSYS_HTTP_STATUS_ERROR,
                                Serving(LoopbackServer::Behaviour::kRedirect)},
                    FailureCase{"server_closes_mid_upload", QRVSYS_HTTP_TRANSFER_FAILED,
                                Serving(LoopbackServer::Behaviour::kCloseMidUpload)},
                    FailureCase{"receiver_refuses_oversized_report", QRVSYS_HTTP_STATUS_ERROR,
                                [](std::shared_ptr<void>&, const std::string& receiverUrl) {
                                  // The address of the working receiver itself. It must answer
                                  // with an error status because of its size bound, so this row
                                  // would stop testing anything if the fixture's archive shrank
                                  // below that bound.
                                  return receiverUrl;
                                }},
                    FailureCase{"archive_vanished", QRVSYS_HTTP_UNREADABLE_FILE,
                                [](std::shared_ptr<void>&, const std::string& receiverUrl) {
                                  // The receiver is up and reachable, so a connection error cannot
                                  // hide the missing file. The trailing true makes the test remove
                                  // the archive.
                                  return receiverUrl;
                                },
                                true},
                    FailureCase{"host_does_not_resolve", QRVSYS_HTTP_CONNECT_FAILED,
                                Fixed("http://no-such-host.invalid/upload")}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// What the progress entry point reports to its caller, and the answer it gets.
struct ProgressLog {
  // One progress call: when it came, and the two byte counts as the plug-in passed them.
  struct Call {
    Clock::time_point at;
    std::uint64_t done, total;
  };
  std::vector<Call> calls;
  // Answer QRVSYS_PROGRESS_GO_ON until this many calls have been made, then `stopAnswer`.
  std::size_t stopAfter = SIZE_MAX;
  // Has no effect until stopAfter is reached, which with the default SIZE_MAX does not happen.
  int stopAnswer = QRVSYS_PROGRESS_STOP;

  // A static member, so that its address is a plain function pointer the plug-in can call. The
  // context is the ProgressLog that was handed over with it, which must outlive the send.
  static int Callback(void* context, std::uint64_t done, std::uint64_t total) {
    auto* log = static_cast<ProgressLog*>(context);
    log->calls.push_back({Clock::now(), done, total});
    // The call is recorded before it is counted: with stopAfter at 3, calls one and two are told
    // to go on and the third gets stopAnswer. Any further call would get stopAnswer too and still
    // be logged, so a test can see that the plug-in asked again.
    return log->calls.size() >= log->stopAfter ? log->stopAnswer : QRVSYS_PROGRESS_GO_ON;
  }
};

class HttpProgressTest : public HttpPluginTest {
 protected:
  void SetUp() override {
    HttpPluginTest::SetUp();
    // The function is looked up by name and cast, so the compiler cannot check its signature. The
    // typedef must match what the plug-in exports.
    progressEntry_ = reinterpret_cast<QRVSysIRSendReportComPluginProgressW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp",
                                                 QRVSYS_COM_PLUGIN_PROGRESS_ENTRY)
            .functionAddress);
    ASSERT_NE(progressEntry_, nullptr);
  }

  // Converts the arguments to UTF-16 and keeps the strings alive in locals for the whole call. The
  // identifier is fixed to "u-1", which the trace messages and the spool folder in the tests below
  // rely on.
  int SendWithProgress(const std::string& url, ProgressLog& log, int flags = 0x100) {
    const std::u16string url16 = U16(url), uuid16 = U16("u-1"), path16 = U16(archive_);
    return progressEntry_(url16.c_str(), uuid16.c_str(), path16.c_str(), &flags,
                          &ProgressLog::Callback, &log);
  }

  QRVSysIRSendReportComPluginProgressW_t progressEntry_ = nullptr;
};

// Works on the log after the send has returned. Each call is compared with the one before it,
// hence the start at index 1.
TEST_F(HttpProgressTest, reportsProgressAtMostEvery100MsAndOnceAtTheEnd) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  ProgressLog log;
  ASSERT_EQ(SendWithProgress(receiver.Url(), log, 0x10), QRVSYS_HTTP_SENT);
  EXPECT_TRUE(ReadFile(store_ + "/1/archive") == archiveBytes_);
  EXPECT_EQ(ReadFile(store_ + "/1/flags"), "16");
  // At least two calls are needed, or the loop below would compare nothing and pass.
  ASSERT_GE(log.calls.size(), 2u);
  for (std::size_t i = 1; i < log.calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(log.calls[i].done, log.calls[i - 1].done);
    // The last call is exempt from the spacing, because it marks the end and may follow the
    // previous one closely. With four calls, the gaps before the second and third are checked and
    // the one before the fourth is not.
    if (i + 1 < log.calls.size()) {
      EXPECT_GE(log.calls[i].at - log.calls[i - 1].at, std::chrono::milliseconds(100));
    }
  }
  // The end: the whole body, archive and form fields, is sent.
  EXPECT_EQ(log.calls.back().done, log.calls.back().total);
  // The multipart form adds boundaries and fields around the archive, so a total equal to the
  // archive's size would mean that only the file was counted.
  EXPECT_GT(log.calls.back().total, archiveBytes_.size());
}

// Asked to stop, the plug-in drops the upload, leaves the archive alone and asks nothing more:
// "stop" gives the cancelled result and keeps nothing; "keep" keeps a copy in the spool for a
// later attempt and says so.
TEST_F(HttpProgressTest, stopsWhenAskedAndKeepsTheReportOnlyWhenAskedTo) {
  ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "10000");
  const std::string pending = dir_.Join("state/QRVSysIRSendReport/pending");
  const struct {
    int answer;
    int expected;
    std::size_t pending;
  } cases[] = {{QRVSYS_PROGRESS_STOP, QRVSYS_SEND_CANCELLED, 0},
               {QRVSYS_PROGRESS_KEEP, QRVSYS_SEND_KEPT_FOR_LATER, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TraceCapture trace;
    LoopbackServer server(LoopbackServer::Behaviour::kSilent);
    ProgressLog log;
    log.stopAfter = 3;
    log.stopAnswer = c.answer;
    EXPECT_EQ(SendWithProgress(server.Url(), log), c.expected);
    EXPECT_EQ(log.calls.size(), 3u);
    EXPECT_TRUE(ReadFile(archive_) == archiveBytes_);
    EXPECT_TRUE(trace.Contains("stopped at the dialog's request"));
    std::size_t reports = 0;
    for (const std::string& name : ListEntries(pending)) {
      reports += name[0] != '.' ? 1 : 0;  // the spool's own hidden names are no reports
    }
    EXPECT_EQ(reports, c.pending);
    EXPECT_EQ(trace.Contains("Report 'u-1' kept for a later attempt: stopped at the dialog's "
                             "request"),
              c.pending == 1);
  }
  EXPECT_TRUE(ReadFile(pending + "/u-1/" + archive_.substr(archive_.rfind('/') + 1)) ==
              archiveBytes_);
}

// The same failures through the progress entry point as through the plain one.
TEST_F(HttpProgressTest, failsAsThePlainEntryPointDoes) {
  ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "1500");
  const struct {
    const char* name;
    LoopbackServer::Behaviour behaviour;
    int expected;
  } cases[] = {
      {"server_never_answers", LoopbackServer::Behaviour::kSilent, QRVSYS_HTTP_TIMEOUT},
      {"server_answers_500", LoopbackServer::Behaviour::kStatus500, QRVSYS_HTTP_STATUS_ERROR},
      {"server_closes_mid_upload", LoopbackServer::Behaviour::kCloseMidUpload,
       QRVSYS_HTTP_TRANSFER_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.behaviour);
    ProgressLog log;
    EXPECT_EQ(SendWithProgress(server.Url(), log), c.expected);
    // Progress was reported at least once even though the upload failed.
    EXPECT_FALSE(log.calls.empty());
  }
  ProgressLog log;
  EXPECT_EQ(SendWithProgress("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/", log),
            QRVSYS_HTTP_CONNECT_FAILED);
}

// A server that answers a few bytes a second is never idle, so only the low-speed limit ends the
// transfer long before the whole-upload timeout, through either entry point. A setting that is
// not a positive number gives the default limit.
TEST_F(HttpProgressTest, tricklingServerFailsAtTheLowSpeedLimit) {
  // Far above the 20 s allowed below, so an upload that ended by this timeout would fail the test.
  ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "60000");
  ScopedEnv lowSpeedTime("QRVSYS_HTTP_LOW_SPEED_TIME", "1");
  // Small, so that the upload itself does not lift the average speed for long.
  ASSERT_TRUE(WriteFile(archive_, RandomBytes(100, 3)));
  struct Case {
    const char* setting;
    const char* limit;
    bool progress;
  };
  // "0" and "fast" are not positive numbers and must both end at the default of 1024. The first
  // setting runs again at the end through the progress entry point.
  for (const Case& c : {Case{"2048", "2048", false}, Case{"0", "1024", false},
                        Case{"fast", "1024", false}, Case{"2048", "2048", true}}) {
    SCOPED_TRACE(std::string("QRVSYS_HTTP_LOW_SPEED_LIMIT=") + c.setting +
                 (c.progress ? ", progress entry point" : ""));
    ScopedEnv lowSpeedLimit("QRVSYS_HTTP_LOW_SPEED_LIMIT", c.setting);
    TraceCapture trace;
    LoopbackServer server(LoopbackServer::Behaviour::kTrickle);
    ProgressLog log;
    const Clock::time_point start = Clock::now();
    // The low-speed limit gives the same code as the whole-upload timeout. Only the elapsed time
    // and the warning's text tell the two apart.
    EXPECT_EQ(c.progress ? SendWithProgress(server.Url(), log) : Send(server.Url(), archive_),
              QRVSYS_HTTP_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20))
        << "the 60 s timeout must not be needed";
    // A stall is temporary: the report is kept for a later attempt.
    const std::string reason = "less than " + std::string(c.limit) + " bytes per second for 1 s";
    // The whole list is compared, so there must be exactly these two warnings in this order. The
    // identifier differs by path: SendWithProgress uses "u-1", Send its default.
    EXPECT_EQ(trace.Messages("Warning"),
              (std::vector<std::string>{"Report upload to '" + server.Url() + "' failed: " + reason,
                                        "Report '" + std::string(c.progress ? "u-1" : kUuid) +
                                            "' kept for a later attempt: " + reason}));
  }
}

TEST_F(HttpPluginTest, addressesThatAreNotHttpNeverReachTheNetwork) {
  // A live server, so that a connection made by mistake would be counted instead of failing
  // unseen.
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  // Where the form leaves room for it, the address holds the live server's port. A plug-in that
  // guessed a scheme or filled in a missing host could then reach it and raise the connection
  // count.
  const std::string addresses[] = {
      "",
      "ftp://" + authority + "/upload",
      "file:///etc/passwd",
      "gopher://" + authority + "/",
      "telnet://" + authority,
      authority + "/upload",  // no scheme
      "/upload",
      "http://",  // no host
      "https://:" + std::to_string(server.port()) + "/upload",
      "http://" + authority + "/up load",
      "https//" + authority,
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE("address '" + address + "'");
    EXPECT_EQ(Send(address, archive_), QRVSYS_HTTP_BAD_ADDRESS);
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(ReadFile(archive_) == archiveBytes_);
}

// A lone surrogate in the archive's name names no file: the plug-in refuses it instead of sending
// the file whose name holds U+FFFD in its place.
TEST_F(HttpPluginTest, archiveNameWithALoneSurrogateSendsNothing) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  // The three bytes are U+FFFD in UTF-8. The decoy has to exist: if the bad name were converted
  // with replacement, this file would open and be sent, and the missing-file result would not
  // appear.
  const std::string decoy = dir_.Join("report-\xEF\xBF\xBD.zip");
  ASSERT_TRUE(WriteFile(decoy, "decoy"));
  const std::u16string url16 = U16(server.Url()), uuid16 = u"u";
  // 0xD800 is the first half of a surrogate pair, and the "." after it is no second half. It is
  // added in UTF-16 because well-formed UTF-8 cannot hold it.
  const std::u16string path16 = U16(dir_.Join("report-")) + char16_t{0xD800} + u".zip";
  int32_t flags = 0x100;
  EXPECT_EQ(entry_(url16.c_str(), uuid16.c_str(), path16.c_str(), &flags),
            QRVSYS_HTTP_UNREADABLE_FILE);
  EXPECT_EQ(server.connections(), 0);
}

// The receiver takes the minidump protocol's form too, as a Breakpad-style collector: it checks
// the dump, stores it and its fields, and answers with the report ID it gives the report.
TEST_F(HttpPluginTest, receiverTakesTheMinidumpFormAndAnswersWithAReportId) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  const std::string dump = SmallMinidump();
  const std::string report = dir_.Join("with-dump.zip");
  ASSERT_TRUE(ZipBuilder().File("crash/minidump.dmp", dump).File("log.txt", "l").WriteTo(report));
  const std::string config = dir_.Join("minidump.json");
  ASSERT_TRUE(WriteFile(config, R"({"protocol": "minidump", "product": "Demo", "version": "2"})"));
  ScopedEnv configEnv("QRVSYS_HTTP_CONFIG", config);
  TraceCapture trace;
  ASSERT_EQ(Send(receiver.Url(), report), QRVSYS_HTTP_SENT) << ReadFile(trace.path());
  // The receiver stores the dump taken out of the archive, not the archive itself.
  EXPECT_EQ(ReadFile(store_ + "/1/minidump.dmp"), dump);
  EXPECT_NE(ReadFile(store_ + "/1/fields.json").find("\"prod\": \"Demo\""), std::string::npos);
  const std::string id = ReadFile(store_ + "/1/report-id");
  // The length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_TRUE(
      trace.Contains("Report '" + std::string(kUuid) + "' accepted by the server as '" + id + "'"))
      << ReadFile(trace.path());

  // A dump whose stream directory runs past its end is refused for good: nothing is kept.
  std::string damaged = dump;
  // In a minidump header the stream count follows the four-byte signature and the four-byte
  // version. At 12 bytes for each directory entry, 100 streams need a directory of 1200 bytes.
  damaged[8] = 100;  // streams
  ASSERT_TRUE(ZipBuilder().File("crash/minidump.dmp", damaged).WriteTo(report));
  // The same result code as a server's HTTP 500, but this refusal must not lead to a spool entry.
  // The identifier is distinct, so that its folder can be looked for below.
  EXPECT_EQ(Send(receiver.Url(), report, 0x100, "damaged-dump"), QRVSYS_HTTP_STATUS_ERROR);
  // The refused report uses up no number either, which is why the next accepted one is expected in
  // "/2".
  EXPECT_FALSE(PathExists(store_ + "/2"));
  EXPECT_FALSE(PathExists(dir_.Join("state/QRVSysIRSendReport/pending/damaged-dump")));

  // A gzip body is inflated first.
  ASSERT_TRUE(ZipBuilder()
                  .File("crash/minidump.dmp", dump)
                  .File("zeros.bin", std::string(3 << 20, '\0'), false)
                  .WriteTo(report));
  // Rewrites the file in place. The environment variable set above still names it, so the next
  // send runs with gzip on.
  ASSERT_TRUE(WriteFile(config, R"({"protocol": "minidump", "gzip": true})"));
  ASSERT_EQ(Send(receiver.Url(), report, 0x100, "gzipped"), QRVSYS_HTTP_SENT);
  EXPECT_EQ(ReadFile(store_ + "/2/minidump.dmp"), dump);
}

// The receiver inflates a gzip body of the archive form, whatever the compressor chose for each
// part of it: the entries' deflated data kept as it is, the rest compressed.
TEST_F(HttpPluginTest, receiverTakesTheArchiveFormCompressed) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  const std::string zip = dir_.Join("entries.zip");
  std::string log;
  while (log.size() < (1 << 20)) {
    log += "12:00 watchdog: heartbeat " + std::to_string(log.size()) + "\n";
  }
  ASSERT_TRUE(ZipBuilder()
                  .File("crash/minidump.dmp", SmallMinidump() + archiveBytes_.substr(0, 1 << 20))
                  .File("log.txt", log)
                  .File("stored.txt", log, false)
                  .WriteTo(zip));
  const std::string config = dir_.Join("gzip.json");
  ASSERT_TRUE(WriteFile(config, R"({"gzip": true})"));
  ScopedEnv configEnv("QRVSYS_HTTP_CONFIG", config);
  int number = 0;
  for (const std::string& path : {zip, archive_}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(Send(receiver.Url(), path), QRVSYS_HTTP_SENT);
    EXPECT_TRUE(ReadFile(store_ + "/" + std::to_string(++number) + "/archive") == ReadFile(path));
  }
}

// An upload is refused before a byte of it is stored when the store has no room for it.
TEST_F(HttpPluginTest, receiverRefusesAnUploadThatWouldNotFit) {
  // The size bound of 10^16 lies above the announced length of 10^15, so the refusal has to come
  // from the check for free space and not from the bound.
  Receiver receiver(store_, {"--max-bytes", "10000000000000000"});
  ASSERT_NE(receiver.port(), 0);
  // Announces 10^15 bytes but sends a single small part, without the closing boundary. The
  // receiver can answer only if it decides from the headers, before the body is complete.
  const std::string request =
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
      "boundary=B\r\nContent-Length: 1000000000000000\r\n\r\n" +
      Part("uuid", "u");
  const std::string answer = Exchange(receiver.port(), request);
  // Thirteen characters hold the version, a space, the three-digit status and the space after it.
  EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 507 ") << answer;
  EXPECT_NE(answer.find("not enough free space for the report"), std::string::npos) << answer;
  EXPECT_EQ(CountEntries(store_), 0u);
}

// `text` gzip-compressed, as a client with Content-Encoding: gzip sends it.
std::string Gzip(const std::string& text) {
  // Zeroed, so that zlib finds null allocator pointers and uses its own defaults.
  z_stream stream{};
  // 15 is the largest window, 32 KiB. Adding 16 makes zlib write a gzip header and trailer instead
  // of its own format.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  // Asked after the initialisation, because the bound depends on the stream's settings. A buffer
  // of this size lets one deflate call with Z_FINISH complete the output.
  std::string out(deflateBound(&stream, text.size()), '\0');
  // The cast is there for zlib's interface, whose input pointer is not const by default. deflate
  // only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Cuts the buffer from the worst-case size to the bytes really written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A small gzip body that inflates beyond the receiver's bound is refused while it inflates.
TEST_F(HttpPluginTest, receiverRefusesAGzipBodyThatInflatesBeyondItsBound) {
  Receiver receiver(store_, {"--max-bytes", "1000000"});
  ASSERT_NE(receiver.port(), 0);
  // 50 << 20 is 52428800 zero bytes, over 52 times the receiver's bound. Such a run shrinks by
  // about a factor of a thousand, to roughly 50 KB.
  const std::string body = Gzip(std::string(50 << 20, '\0'));
  // The compressed body must itself fit under the bound. Otherwise the receiver could refuse it by
  // its Content-Length and the inflating would not be tested.
  ASSERT_LT(body.size(), 1000000u);
  const std::string answer =
      Exchange(receiver.port(),
               "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "multipart/form-data; boundary=B\r\nContent-Encoding: gzip\r\n"
               "Content-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 400 ") << answer;
  EXPECT_NE(answer.find("the gzip body inflates beyond the largest body"), std::string::npos)
      << answer;
  EXPECT_EQ(CountEntries(store_), 0u);
}

TEST_F(HttpPluginTest, receiverStopsOnSigterm) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  EXPECT_TRUE(receiver.Stop());
  // Stopped means the port no longer accepts.
  EXPECT_EQ(Send(receiver.Url(), archive_), QRVSYS_HTTP_CONNECT_FAILED);
}

TEST_F(HttpConfigFileTest, aRefusedConfigurationSendsNothingWithOneWarningNamingFileAndKey) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: the file named is not there
    const char* named;                // what the Warning must hold besides the file
  };
  // Each row breaks the file in one way and names the text that points to it. A nested key is
  // reported with its full path, as in 'spool.maxBytes'.
  const Case cases[] = {
      {"not_json", std::string("{\"protocol\": minidump}"), "not valid JSON at offset"},
      {"unknown_protocol", std::string(R"({"protocol": "crashpad"})"), "key 'protocol'"},
      {"wrong_type", std::string(R"({"gzip": 1})"), "key 'gzip'"},
      {"nested_wrong_type", std::string(R"({"spool": {"maxBytes": "1M"}})"),
       "key 'spool.maxBytes'"},
      {"missing_file", std::nullopt, "cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text goes into a file named after its row, so the path in the warning belongs to this
    // row. The row without text names a file that is not created.
    const std::string path =
        c.text ? WriteConfig(*c.text, std::string(c.name) + ".json") : dir_.Join("absent.json");
    ScopedEnv config("QRVSYS_HTTP_CONFIG", path);
    TraceCapture trace;
    EXPECT_EQ(Send(server.Url(), archive_), QRVSYS_HTTP_BAD_ARGUMENT);
    const std::vector<std::string> warnings = trace.Messages("Warning");
    // An ASSERT, because the checks below read the first element.
    ASSERT_EQ(warnings.size(), 1u) << ReadFile(trace.path());
    EXPECT_NE(warnings[0].find("'" + path + "'"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.named), std::string::npos) << warnings[0];
  }
  // Checked once after the loop, so it covers all the rows.
  EXPECT_EQ(server.connections(), 0) << "a refused configuration never reaches the network";
  EXPECT_TRUE(ReadFile(archive_) == archiveBytes_);
}

TEST_F(HttpConfigFileTest, timeoutsComeFromTheFileAndTheEnvironmentOverridesThem) {
  LoopbackServer server(LoopbackServer::Behaviour::kSilent);
  {
    SCOPED_TRACE("file only");
    // Set for this block only. The old value is back before the second block sets its own file.
    ScopedEnv config("QRVSYS_HTTP_CONFIG", WriteConfig(R"({"timeoutMs": 800})"));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Send(server.Url(), archive_), QRVSYS_HTTP_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800 + 2000));
  }
  {
    SCOPED_TRACE("environment over file");
    // The file asks for 86400000 ms, which is 24 hours. If it won over the environment, the send
    // would not come back within the limit below.
    ScopedEnv config("QRVSYS_HTTP_CONFIG", WriteConfig(R"({"timeoutMs": 86400000})"));
    ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "800");
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Send(server.Url(), archive_), QRVSYS_HTTP_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800 + 2000));
  }
}

// A CA file that is not a regular file of a sane size is never handed to the TLS library: the
// send fails as a TLS failure with one Warning that names it, before any connection, from the
// environment and from the configuration alike. Plain HTTP needs no CA and does not read it.
TEST_F(HttpPluginTest, aCaFileThatIsNotASmallRegularFileFailsTheSendAsTls) {
  const std::string folder = dir_.Join("ca-folder");
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
  const std::string empty = dir_.Join("empty.pem");
  ASSERT_TRUE(WriteFile(empty, ""));
  const std::string large = dir_.Join("large.pem");
  ASSERT_TRUE(WriteFile(large, std::string((4 << 20) + 1, 'A')));
  struct Case {
    const char* name;
    std::string file;
    const char* why;
  };
  const Case cases[] = {
      {"missing", dir_.Join("missing.pem"), "not a regular file, or missing"},
      {"folder", folder, "not a regular file, or missing"},
      {"empty", empty, "it is empty"},
      {"larger_than_4_mib", large, "larger than 4194304 bytes"},
  };
  const std::string config = dir_.Join("ca.json");
  for (const bool fromConfiguration : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fromConfiguration ? " in the configuration" : ""));
      ASSERT_TRUE(WriteFile(config, fromConfiguration ? nlohmann::json{{"caFile", c.file}}.dump()
                                                      : std::string("{}")));
      ScopedEnv configEnv("QRVSYS_HTTP_CONFIG", config);
      // Empty: the configuration's key is the one used.
      ScopedEnv ca("QRVSYS_HTTP_CA_FILE", fromConfiguration ? std::string() : c.file);
      LoopbackServer tls(LoopbackServer::Behaviour::kStatus500);
      LoopbackServer plain(LoopbackServer::Behaviour::kStatus500);
      TraceCapture trace;
      EXPECT_EQ(Send(tls.Url().replace(0, 4, "https"), archive_), QRVSYS_HTTP_TLS_FAILED);
      EXPECT_EQ(tls.connections(), 0) << "refused before any connection";
      // The report itself is kept for a later attempt, as after any TLS failure.
      std::vector<std::string> caWarnings;
      for (const std::string& warning : trace.Messages("Warning")) {
        if (warning.rfind("Report upload to", 0) == 0) {
          caWarnings.push_back(warning);
        }
      }
      EXPECT_EQ(caWarnings, std::vector<std::string>{
                                "Report upload to '" + tls.Url().replace(0, 4, "https") +
                                "' failed: the CA file '" + c.file + "' cannot be used: " + c.why});
      EXPECT_EQ(Send(plain.Url(), archive_), QRVSYS_HTTP_STATUS_ERROR);
      EXPECT_EQ(plain.connections(), 1);
    }
  }
  EXPECT_TRUE(ReadFile(archive_) == archiveBytes_);
}

}  // namespace
