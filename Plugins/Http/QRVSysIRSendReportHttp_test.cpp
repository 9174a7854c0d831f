// The reference communication plug-in, loaded by name, against the project's report receiver and
// against misbehaving servers, all on the loopback interface.
#include "QRVSysIRSendReportHttp.h"
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FakeCollector.h"
#include "LoopbackServer.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUuid = "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa";

std::u16string U16(const std::string& utf8) {
  return QString::fromStdString(utf8).toStdU16String();
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

// What the peer sends until it closes, or until `timeout` passes.
std::string ReadUntilClosed(int fd, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string answer;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd wait = {fd, POLLIN, 0};
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) {
      return answer;
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return answer;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

// Whether the peer has closed `fd` (or reset it), without waiting.
bool ClosedByPeer(int fd) {
  pollfd wait = {fd, POLLIN, 0};
  if (poll(&wait, 1, 0) <= 0) {
    return false;
  }
  char byte = 0;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Open sockets of process `pid`.
int SocketCount(qint64 pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  int count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      char target[64] = {};
      const std::string link = folder + "/" + entry->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
          std::string(target).rfind("socket:", 0) == 0) {
        ++count;
      }
    }
    closedir(dir);
  }
  return count;
}

// The peak resident memory of process `pid` in KiB (VmHWM); -1 when unknown.
long PeakMemoryKiB(qint64 pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t field = status.find("VmHWM:");
  return field == std::string::npos ? -1 : std::strtol(status.c_str() + field + 6, nullptr, 10);
}

// A multipart/form-data POST of `parts` (already framed) to the receiver, as raw bytes.
std::string MultipartPost(const std::string& body, const std::string& extraHeaders = "") {
  return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

std::string Part(const std::string& name, const std::string& content,
                 const std::string& extraHeaders = "") {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n" + extraHeaders +
         "\r\n" + content + "\r\n";
}

// The project's receiver as a child process; stopped with SIGTERM when the object goes.
class Receiver {
 public:
  explicit Receiver(const std::string& store, const QStringList& extra = {}) {
    QStringList arguments{QRVSYS_RECEIVER_SCRIPT, "--store", QString::fromStdString(store)};
    arguments += extra;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QRVSYS_PYTHON, arguments);
    if (!process_.waitForStarted(10000)) {
      return;
    }
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    const QStringList words = QString::fromUtf8(process_.readLine()).trimmed().split(' ');
    if (words.size() == 2 && words[0] == "listening") {
      port_ = words[1].toInt();
    }
  }
  ~Receiver() { Stop(); }

  int port() const { return port_; }
  qint64 pid() const { return process_.processId(); }
  std::string Url(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_) + "/upload";
  }
  // True when SIGTERM ended it normally with status 0.
  bool Stop() {
    if (process_.state() == QProcess::NotRunning) {
      return stoppedCleanly_;
    }
    process_.terminate();
    stoppedCleanly_ = process_.waitForFinished(10000) &&
                      process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    if (!stoppedCleanly_) {
      process_.kill();
      process_.waitForFinished(10000);
    }
    return stoppedCleanly_;
  }

 private:
  QProcess process_;
  int port_ = 0;
  bool stoppedCleanly_ = false;
};

class HttpPluginTest : public testing::Test {
 protected:
  void SetUp() override {
    entry_ = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp", QRVSYS_COM_PLUGIN_ENTRY)
            .functionAddress);
    ASSERT_NE(entry_, nullptr);
    ASSERT_EQ(mkdir(store_.c_str(), 0700), 0);
    // The plug-in sends bytes, whatever they hold; several megabytes so that an upload spans many
    // reads and outlasts the socket buffers.
    archiveBytes_ = RandomBytes(3 << 20, 7);
    ASSERT_TRUE(WriteFile(archive_, archiveBytes_));
  }

  int32_t Send(const std::string& url, const std::string& path, int32_t flags = 0x100,
               const std::string& uuid = kUuid) {
    const std::u16string url16 = U16(url), uuid16 = U16(uuid), path16 = U16(path);
    int32_t flagWord = flags;
    return entry_(url16.c_str(), uuid16.c_str(), path16.c_str(), &flagWord);
  }

  ScopedTempDir dir_;
  ScopedEnv pluginPath_{"QRVSYS_PLUGIN_PATH", QRVSYS_HTTP_PLUGIN_DIR};
  ScopedEnv noProxy_{"no_proxy", "127.0.0.1,localhost"};
  // Reports kept for a later attempt go to this test's own spool.
  ScopedEnv state_{"XDG_STATE_HOME", dir_.Join("state")};
  std::string store_ = dir_.Join("received");
  // Not ASCII, so the UTF-16 path really has to be converted.
  std::string archive_ = dir_.Join("rapport-\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.zip");
  std::string archiveBytes_;
  QRVSysIRSendReportComPluginW_t entry_ = nullptr;
};

TEST_F(HttpPluginTest, deliversArchiveByteIdenticalWithUuidAndFlags) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  const int32_t flagWords[] = {0, 0x10, 0x100, 0x110};
  for (std::size_t i = 0; i < std::size(flagWords); ++i) {
    SCOPED_TRACE("flags " + std::to_string(flagWords[i]));
    const std::string uuid = "report-" + std::to_string(i);
    ASSERT_EQ(Send(receiver.Url(), archive_, flagWords[i], uuid), QRVSYS_HTTP_SENT);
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
  EXPECT_TRUE(PathExists(store_ + "/1/archive"));
  EXPECT_EQ(ReadFile(store_ + "/1/archive"), "");
  EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "");
  EXPECT_EQ(ReadFile(store_ + "/1/flags"), "16");
}

TEST_F(HttpPluginTest, nullStringArgumentsAreRefused) {
  const std::u16string text = u"x";
  int32_t flags = 0;
  EXPECT_EQ(entry_(nullptr, text.c_str(), text.c_str(), &flags), QRVSYS_HTTP_BAD_ARGUMENT);
  EXPECT_EQ(entry_(text.c_str(), nullptr, text.c_str(), &flags), QRVSYS_HTTP_BAD_ARGUMENT);
  EXPECT_EQ(entry_(text.c_str(), text.c_str(), nullptr, &flags), QRVSYS_HTTP_BAD_ARGUMENT);
}

// Each failure: the exact result, well within the timeout, no upload stored, archive untouched.
struct FailureCase {
  const char* name;
  int32_t expected;
  // Makes the address to send to; may start a server that lives as long as the returned holder.
  std::function<std::string(std::shared_ptr<void>& holder, const std::string& receiverUrl)> url;
  bool archiveVanished = false;
};

void PrintTo(const FailureCase& failure, std::ostream* out) {
  *out << failure.name;
}

class HttpFailureTest : public HttpPluginTest, public testing::WithParamInterface<FailureCase> {};

std::function<std::string(std::shared_ptr<void>&, const std::string&)> Serving(
    LoopbackServer::Behaviour behaviour) {
  return [behaviour](std::shared_ptr<void>& holder, const std::string&) {
    auto server = std::make_shared<LoopbackServer>(behaviour);
    holder = server;
    return server->Url();
  };
}

std::function<std::string(std::shared_ptr<void>&, const std::string&)> Fixed(std::string url) {
  return [url](std::shared_ptr<void>&, const std::string&) { return url; };
}

TEST_P(HttpFailureTest, failsWithinTimeoutAndKeepsArchive) {
  const FailureCase& failure = GetParam();
  // A small total timeout keeps the silent server's case short; the others must not need it.
  ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "1500");
  ScopedEnv connectTimeout("QRVSYS_HTTP_CONNECT_TIMEOUT_MS", "1000");
  Receiver receiver(store_, {"--max-bytes", "100000"});
  ASSERT_NE(receiver.port(), 0);
  std::shared_ptr<void> server;
  const std::string url = failure.url(server, receiver.Url());
  if (failure.archiveVanished) {
    ASSERT_EQ(unlink(archive_.c_str()), 0);
  }

  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Send(url, archive_), failure.expected);
  const auto elapsed = Clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500 + 2000));

  EXPECT_EQ(CountEntries(store_), 0u) << "nothing may be stored";
  if (failure.archiveVanished) {
    EXPECT_FALSE(PathExists(archive_));
  } else {
    EXPECT_TRUE(ReadFile(archive_) == archiveBytes_) << "the archive stays on disk, unchanged";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HttpFailureTest,
    testing::Values(FailureCase{"no_server_on_port", QRVSYS_HTTP_CONNECT_FAILED,
                                [](std::shared_ptr<void>&, const std::string&) {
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
                                  return receiverUrl;
                                }},
                    FailureCase{"archive_vanished", QRVSYS_HTTP_UNREADABLE_FILE,
                                [](std::shared_ptr<void>&, const std::string& receiverUrl) {
                                  return receiverUrl;
                                },
                                true},
                    FailureCase{"host_does_not_resolve", QRVSYS_HTTP_CONNECT_FAILED,
                                Fixed("http://no-such-host.invalid/upload")}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// What the progress entry point reports to its caller, and the answer it gets.
struct ProgressLog {
  struct Call {
    Clock::time_point at;
    std::uint64_t done, total;
  };
  std::vector<Call> calls;
  // Answer QRVSYS_PROGRESS_GO_ON until this many calls have been made, then `stopAnswer`.
  std::size_t stopAfter = SIZE_MAX;
  int stopAnswer = QRVSYS_PROGRESS_STOP;

  static int Callback(void* context, std::uint64_t done, std::uint64_t total) {
    auto* log = static_cast<ProgressLog*>(context);
    log->calls.push_back({Clock::now(), done, total});
    return log->calls.size() >= log->stopAfter ? log->stopAnswer : QRVSYS_PROGRESS_GO_ON;
  }
};

class HttpProgressTest : public HttpPluginTest {
 protected:
  void SetUp() override {
    HttpPluginTest::SetUp();
    progressEntry_ = reinterpret_cast<QRVSysIRSendReportComPluginProgressW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp",
                                                 QRVSYS_COM_PLUGIN_PROGRESS_ENTRY)
            .functionAddress);
    ASSERT_NE(progressEntry_, nullptr);
  }

  int SendWithProgress(const std::string& url, ProgressLog& log, int flags = 0x100) {
    const std::u16string url16 = U16(url), uuid16 = U16("u-1"), path16 = U16(archive_);
    return progressEntry_(url16.c_str(), uuid16.c_str(), path16.c_str(), &flags,
                          &ProgressLog::Callback, &log);
  }

  QRVSysIRSendReportComPluginProgressW_t progressEntry_ = nullptr;
};

TEST_F(HttpProgressTest, reportsProgressAtMostEvery100MsAndOnceAtTheEnd) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  ProgressLog log;
  ASSERT_EQ(SendWithProgress(receiver.Url(), log, 0x10), QRVSYS_HTTP_SENT);
  EXPECT_TRUE(ReadFile(store_ + "/1/archive") == archiveBytes_);
  EXPECT_EQ(ReadFile(store_ + "/1/flags"), "16");
  ASSERT_GE(log.calls.size(), 2u);
  for (std::size_t i = 1; i < log.calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(log.calls[i].done, log.calls[i - 1].done);
    if (i + 1 < log.calls.size()) {
      EXPECT_GE(log.calls[i].at - log.calls[i - 1].at, std::chrono::milliseconds(100));
    }
  }
  // The end: the whole body, archive and form fields, is sent.
  EXPECT_EQ(log.calls.back().done, log.calls.back().total);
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
    EXPECT_EQ(CountEntries(pending), c.pending);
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
  ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "60000");
  ScopedEnv lowSpeedTime("QRVSYS_HTTP_LOW_SPEED_TIME", "1");
  // Small, so that the upload itself does not lift the average speed for long.
  ASSERT_TRUE(WriteFile(archive_, RandomBytes(100, 3)));
  struct Case {
    const char* setting;
    const char* limit;
    bool progress;
  };
  for (const Case& c : {Case{"2048", "2048", false}, Case{"0", "1024", false},
                        Case{"fast", "1024", false}, Case{"2048", "2048", true}}) {
    SCOPED_TRACE(std::string("QRVSYS_HTTP_LOW_SPEED_LIMIT=") + c.setting +
                 (c.progress ? ", progress entry point" : ""));
    ScopedEnv lowSpeedLimit("QRVSYS_HTTP_LOW_SPEED_LIMIT", c.setting);
    TraceCapture trace;
    LoopbackServer server(LoopbackServer::Behaviour::kTrickle);
    ProgressLog log;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(c.progress ? SendWithProgress(server.Url(), log) : Send(server.Url(), archive_),
              QRVSYS_HTTP_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20))
        << "the 60 s timeout must not be needed";
    // A stall is temporary: the report is kept for a later attempt.
    const std::string reason = "less than " + std::string(c.limit) + " bytes per second for 1 s";
    EXPECT_EQ(trace.Messages("Warning"),
              (std::vector<std::string>{"Report upload to '" + server.Url() + "' failed: " + reason,
                                        "Report '" + std::string(c.progress ? "u-1" : kUuid) +
                                            "' kept for a later attempt: " + reason}));
  }
}

TEST_F(HttpPluginTest, addressesThatAreNotHttpNeverReachTheNetwork) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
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

// Each call runs on its own thread; should one wait on the FIFO, the watchdog opens the FIFO's
// other end so that the test fails instead of hanging.
TEST_F(HttpPluginTest, archivesThatAreNotRegularFilesAreRefusedAtOnce) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string fifo = dir_.Join("report.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_.Join("report.zip.d");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, folder, dir_.Join("missing.zip"), std::string()}) {
    SCOPED_TRACE("path '" + path + "'");
    std::promise<int32_t> result;
    std::future<int32_t> done = result.get_future();
    std::thread call([&] { result.set_value(Send(server.Url(), path)); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the plug-in waited on the file";
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        close(writer);
      }
    }
    call.join();
    EXPECT_EQ(done.get(), QRVSYS_HTTP_UNREADABLE_FILE);
  }
  EXPECT_EQ(server.connections(), 0);
}

// A lone surrogate in the archive's name names no file: the plug-in refuses it instead of sending
// the file whose name holds U+FFFD in its place.
TEST_F(HttpPluginTest, archiveNameWithALoneSurrogateSendsNothing) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string decoy = dir_.Join("report-\xEF\xBF\xBD.zip");
  ASSERT_TRUE(WriteFile(decoy, "decoy"));
  const std::u16string url16 = U16(server.Url()), uuid16 = u"u";
  const std::u16string path16 = U16(dir_.Join("report-")) + char16_t{0xD800} + u".zip";
  int32_t flags = 0x100;
  EXPECT_EQ(entry_(url16.c_str(), uuid16.c_str(), path16.c_str(), &flags),
            QRVSYS_HTTP_UNREADABLE_FILE);
  EXPECT_EQ(server.connections(), 0);
}

// Every form of address with credentials that libcurl accepts (and sends Basic credentials for):
// the trace shows it masked, and nothing of the secrets reaches the trace or standard error.
TEST_F(HttpPluginTest, credentialsAndQueryAreNeverTracedOrPrinted) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  const std::string masked = "'http://***@" + authority + "/upload?***#***'";
  struct Form {
    const char* name;
    std::string address;
  };
  const Form forms[] = {
      {"two_slashes", "http://reporter:s3cretPw@" + authority + "/upload?token=T0kenValue#frag"},
      {"one_slash", "http:/reporter:s3cretPw@" + authority + "/upload?token=T0kenValue#frag"},
      {"three_slashes", "http:///reporter:s3cretPw@" + authority + "/upload?token=T0kenValue#frag"},
      {"login_options",
       "http://reporter;auth=NTLM:s3cretPw@" + authority + "/upload?token=T0kenValue#frag"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    TraceCapture trace;
    // Standard error goes to a file for the calls, to catch anything printed.
    const std::string errors = dir_.Join(std::string("stderr-") + form.name + ".txt");
    const int saved = dup(STDERR_FILENO);
    const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errorFile, 0);
    dup2(errorFile, STDERR_FILENO);
    const int32_t statusResult = Send(form.address, archive_);
    const int32_t badAddressResult =
        Send("ftp://reporter:s3cretPw@host/?token=T0kenValue", archive_);
    const int32_t missingFileResult = Send(form.address, dir_.Join("missing.zip"));
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(errorFile);

    EXPECT_EQ(statusResult, QRVSYS_HTTP_STATUS_ERROR);
    EXPECT_EQ(badAddressResult, QRVSYS_HTTP_BAD_ADDRESS);
    EXPECT_EQ(missingFileResult, QRVSYS_HTTP_UNREADABLE_FILE);

    const std::vector<std::string> warnings = trace.Messages("Warning");
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0], "Report upload to " + masked + " failed: the server answered HTTP 500");
    EXPECT_EQ(warnings[1], "Report '" + std::string(kUuid) +
                               "' kept for a later attempt: the server answered HTTP 500");
    EXPECT_EQ(warnings[2],
              "Report upload to 'ftp://***@host/?***' refused: the server address is not an http "
              "or https URL");
    EXPECT_EQ(warnings[3], "Report upload to " + masked + " refused: cannot read the archive '" +
                               dir_.Join("missing.zip") + "'");
    // The pending report's metadata, which support may be shown, holds no secret either.
    const std::string metadata =
        ReadFile(dir_.Join("state/QRVSysIRSendReport/pending/") + kUuid + "/metadata.json");
    EXPECT_NE(metadata.find("http://***@" + authority), std::string::npos) << metadata;
    const std::string everything = ReadFile(trace.path()) + ReadFile(errors) + metadata;
    for (const char* secret : {"s3cretPw", "reporter", "T0kenValue", "token", "frag", "NTLM"}) {
      EXPECT_EQ(everything.find(secret), std::string::npos) << secret << " leaked: " << everything;
    }
  }
  // The credentials did go to the server, as the address asks: Basic authentication.
  EXPECT_NE(server.FirstRequest().find("Authorization: Basic "), std::string::npos);
  EXPECT_EQ(server.connections(), static_cast<int>(std::size(forms)));
}

// HTTPS against the receiver with a certificate made for the test: accepted only when its CA is
// the one configured, and only for the name it was made for.
class HttpsTest : public HttpPluginTest {
 protected:
  void SetUp() override {
    HttpPluginTest::SetUp();
    if (QStandardPaths::findExecutable("openssl").isEmpty()) {
      GTEST_SKIP() << "openssl is needed to make a test certificate";
    }
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   QString::fromStdString(key_), "-out", QString::fromStdString(certificate_)});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();
  }

  std::string certificate_ = dir_.Join("server.pem");
  std::string key_ = dir_.Join("server.key");
};

TEST_F(HttpsTest, deliversWhenTheCertificateIsTrusted) {
  ScopedEnv ca("QRVSYS_HTTP_CA_FILE", certificate_);
  Receiver receiver(store_, {"--tls-cert", QString::fromStdString(certificate_), "--tls-key",
                             QString::fromStdString(key_)});
  ASSERT_NE(receiver.port(), 0);
  ASSERT_EQ(Send(receiver.Url("https"), archive_, 0x110, "tls-report"), QRVSYS_HTTP_SENT);
  EXPECT_TRUE(ReadFile(store_ + "/1/archive") == archiveBytes_);
  EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "tls-report");
  EXPECT_EQ(ReadFile(store_ + "/1/flags"), "272");
}

// The configuration's CA file serves as QRVSYS_HTTP_CA_FILE does, which still overrides it.
TEST_F(HttpsTest, theConfigurationsCaFileIsTheOneTrusted) {
  Receiver receiver(store_, {"--tls-cert", QString::fromStdString(certificate_), "--tls-key",
                             QString::fromStdString(key_)});
  ASSERT_NE(receiver.port(), 0);
  ScopedEnv noCa("QRVSYS_HTTP_CA_FILE", std::nullopt);
  const std::string config = dir_.Join("tls.json");
  ScopedEnv configEnv("QRVSYS_HTTP_CONFIG", config);
  ASSERT_TRUE(WriteFile(config, R"({"caFile": ")" + certificate_ + "\"}"));
  EXPECT_EQ(Send(receiver.Url("https"), archive_, 0x100, "by-config"), QRVSYS_HTTP_SENT);
  ASSERT_TRUE(WriteFile(config, R"({"caFile": ")" + dir_.Join("other-ca.pem") + "\"}"));
  ASSERT_TRUE(WriteFile(dir_.Join("other-ca.pem"), "not a certificate\n"));
  EXPECT_EQ(Send(receiver.Url("https"), archive_, 0x100, "other-ca"), QRVSYS_HTTP_TLS_FAILED);
  {
    ScopedEnv ca("QRVSYS_HTTP_CA_FILE", certificate_);
    EXPECT_EQ(Send(receiver.Url("https"), archive_, 0x100, "env-over-config"), QRVSYS_HTTP_SENT);
  }
  EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "by-config");
  EXPECT_EQ(ReadFile(store_ + "/2/uuid"), "env-over-config");
}

TEST_F(HttpsTest, refusesUntrustedCertificateAndWrongHostName) {
  ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "10000");
  Receiver receiver(store_, {"--tls-cert", QString::fromStdString(certificate_), "--tls-key",
                             QString::fromStdString(key_)});
  ASSERT_NE(receiver.port(), 0);
  {
    SCOPED_TRACE("self-signed certificate, system CAs");
    // An empty setting means the system's CAs, which do not know the test certificate.
    ScopedEnv ca("QRVSYS_HTTP_CA_FILE", "");
    EXPECT_EQ(Send(receiver.Url("https"), archive_), QRVSYS_HTTP_TLS_FAILED);
  }
  {
    SCOPED_TRACE("trusted certificate, another host name");
    ScopedEnv ca("QRVSYS_HTTP_CA_FILE", certificate_);
    ScopedEnv resolveLocal("no_proxy", "*");
    EXPECT_EQ(Send(receiver.Url("https", "localhost"), archive_), QRVSYS_HTTP_TLS_FAILED);
  }
  EXPECT_EQ(CountEntries(store_), 0u);
  EXPECT_TRUE(ReadFile(archive_) == archiveBytes_);
}

// Sends `request` to the receiver and reads its whole answer.
std::string Exchange(int port, const std::string& request) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) {
    return std::string();
  }
  SendAll(fd, request);
  shutdown(fd, SHUT_WR);
  const std::string answer = ReadUntilClosed(fd, std::chrono::seconds(20));
  close(fd);
  return answer;
}

// Clients that send one byte a second; each connection is closed when the object goes.
class SlowClients {
 public:
  SlowClients(int port, int count, std::string bytes) : bytes_(std::move(bytes)) {
    for (int i = 0; i < count; ++i) {
      const int fd = ConnectLoopback(port);
      if (fd >= 0) {
        fds_.push_back(fd);
        SendAll(fd, bytes_.substr(0, 1));
      }
    }
    thread_ = std::thread([this] { Trickle(); });
  }
  ~SlowClients() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (int fd : fds_) {
      close(fd);
    }
  }
  const std::vector<int>& fds() const { return fds_; }
  int Closed() const {
    int closed = 0;
    for (int fd : fds_) {
      closed += ClosedByPeer(fd);
    }
    return closed;
  }

 private:
  void Trickle() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t next = 1;; ++next) {
      if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_.load(); })) {
        return;
      }
      const char byte = bytes_[next % bytes_.size()];
      for (int fd : fds_) {
        send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
  }

  std::string bytes_;
  std::vector<int> fds_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Atomic as well as guarded: the thread sanitizer of GCC 12 does not see the mutex taken back
  // inside a steady-clock wait (pthread_cond_clockwait).
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits until the receiver holds at least `count` sockets; false after ten seconds.
bool WaitForSockets(const Receiver& receiver, int count) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (SocketCount(receiver.pid()) < count) {
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Sixteen clients that send a byte a second take every connection slot of the receiver; an
// upload still gets through, in the slot of the one that has waited longest for its headers, and
// the other slow clients stay connected.
TEST_F(HttpPluginTest, receiverServesAnUploadWhileSlowClientsHoldEverySlot) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  const int idle = SocketCount(receiver.pid());
  constexpr int kSlowClients = 16;
  SlowClients slow(receiver.port(), kSlowClients, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  ASSERT_EQ(slow.fds().size(), static_cast<std::size_t>(kSlowClients));
  ASSERT_TRUE(WaitForSockets(receiver, idle + kSlowClients));

  ASSERT_EQ(Send(receiver.Url(), archive_, 0x100, "between-slow-clients"), QRVSYS_HTTP_SENT);
  EXPECT_TRUE(ReadFile(store_ + "/1/archive") == archiveBytes_);
  EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "between-slow-clients");
  EXPECT_EQ(slow.Closed(), 1) << "only the longest-waiting slow client made room";
}

// A request that keeps sending, a byte every 100 ms, is never idle; the whole-request deadline
// still ends it, in its headers or in its body, and the receiver goes on serving.
TEST_F(HttpPluginTest, receiverCutsOffARequestAtItsDeadlineThoughItIsNeverIdle) {
  Receiver receiver(store_, {"--request-timeout", "1", "--timeout", "30"});
  ASSERT_NE(receiver.port(), 0);
  struct Case {
    const char* name;
    std::string start;  // sent at once
  };
  const Case cases[] = {
      {"slow_headers", "POST /upload HTTP/1.1\r\n"},
      {"slow_body", MultipartPost(std::string(100000, 'x')).substr(0, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ConnectLoopback(receiver.port());
    ASSERT_GE(fd, 0);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(SendAll(fd, c.start));
    std::atomic<bool> closed{false};
    std::thread trickle([&] {
      while (!closed && send(fd, "x", 1, MSG_NOSIGNAL) == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    ReadUntilClosed(fd, std::chrono::seconds(15));
    const auto elapsed = Clock::now() - start;
    closed = true;
    trickle.join();
    close(fd);
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(5)) << "the 30 s idle timeout cannot have ended it";
  }
  EXPECT_EQ(Send(receiver.Url(), archive_), QRVSYS_HTTP_SENT);
  EXPECT_EQ(CountEntries(store_), 1u);
}

// Headers are bounded before they are parsed: those of the request (431), one part's and all
// parts' together (400). A part header of two million lines costs the receiver no memory to speak
// of.
TEST_F(HttpPluginTest, receiverRefusesOversizedHeadersWithBoundedMemory) {
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  const std::string fields = Part("uuid", "u") + Part("flags", "0");
  std::string manyParts;
  for (int i = 0; i < 6; ++i) {
    manyParts +=
        Part("extra" + std::to_string(i), "", "X-Pad: " + std::string(12000, 'p') + "\r\n");
  }
  std::string millionLines;
  for (int i = 0; i < 2000000; ++i) {
    millionLines += "X: y\r\n";
  }
  struct Case {
    const char* name;
    std::string request;
    std::string status;
    std::string text;
  };
  const Case cases[] = {
      {"request_headers",
       MultipartPost(fields + Part("report", "zip") + "--B--\r\n",
                     "X-Pad-1: " + std::string(20000, 'a') + "\r\nX-Pad-2: " +
                         std::string(20000, 'a') + "\r\nX-Pad-3: " + std::string(20000, 'a') +
                         "\r\nX-Pad-4: " + std::string(20000, 'a') + "\r\n"),
       "HTTP/1.1 431 ", "request headers over 65536 bytes"},
      {"one_part_header",
       MultipartPost(fields + Part("report", "zip", "X-Pad: " + std::string(17000, 'p') + "\r\n") +
                     "--B--\r\n"),
       "HTTP/1.1 400 ", "part headers over 16384 bytes"},
      {"all_part_headers", MultipartPost(fields + manyParts + Part("report", "zip") + "--B--\r\n"),
       "HTTP/1.1 400 ", "part headers over 65536 bytes in all"},
      {"two_million_lines",
       MultipartPost(fields + Part("report", "zip", millionLines) + "--B--\r\n"), "HTTP/1.1 400 ",
       "part headers over 16384 bytes"},
  };
  const long startPeak = PeakMemoryKiB(receiver.pid());
  ASSERT_GT(startPeak, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Exchange(receiver.port(), c.request);
    EXPECT_EQ(answer.substr(0, c.status.size()), c.status) << answer;
    EXPECT_NE(answer.find(c.text), std::string::npos) << answer;
  }
  // The receiver reads in 64 KiB blocks and maps the body from its file; a parser fed the 12 MB
  // part header would take hundreds of megabytes.
  EXPECT_LT(PeakMemoryKiB(receiver.pid()) - startPeak, 32 * 1024);
  EXPECT_EQ(CountEntries(store_), 0u) << "nothing stored, nothing left over";
  EXPECT_EQ(Send(receiver.Url(), archive_), QRVSYS_HTTP_SENT);
}

// An upload is refused before a byte of it is stored when the store has no room for it.
TEST_F(HttpPluginTest, receiverRefusesAnUploadThatWouldNotFit) {
  Receiver receiver(store_, {"--max-bytes", "10000000000000000"});
  ASSERT_NE(receiver.port(), 0);
  const std::string request =
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
      "boundary=B\r\nContent-Length: 1000000000000000\r\n\r\n" +
      Part("uuid", "u");
  const std::string answer = Exchange(receiver.port(), request);
  EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 507 ") << answer;
  EXPECT_NE(answer.find("not enough free space for the report"), std::string::npos) << answer;
  EXPECT_EQ(CountEntries(store_), 0u);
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
  EXPECT_EQ(ReadFile(store_ + "/1/minidump.dmp"), dump);
  EXPECT_NE(ReadFile(store_ + "/1/fields.json").find("\"prod\": \"Demo\""), std::string::npos);
  const std::string id = ReadFile(store_ + "/1/report-id");
  ASSERT_EQ(id.size(), 36u);
  EXPECT_TRUE(
      trace.Contains("Report '" + std::string(kUuid) + "' accepted by the server as '" + id + "'"))
      << ReadFile(trace.path());

  // A dump whose stream directory runs past its end is refused for good: nothing is kept.
  std::string damaged = dump;
  damaged[8] = 100;  // streams
  ASSERT_TRUE(ZipBuilder().File("crash/minidump.dmp", damaged).WriteTo(report));
  EXPECT_EQ(Send(receiver.Url(), report, 0x100, "damaged-dump"), QRVSYS_HTTP_STATUS_ERROR);
  EXPECT_FALSE(PathExists(store_ + "/2"));
  EXPECT_FALSE(PathExists(dir_.Join("state/QRVSysIRSendReport/pending/damaged-dump")));

  // A gzip body is inflated first.
  ASSERT_TRUE(ZipBuilder()
                  .File("crash/minidump.dmp", dump)
                  .File("zeros.bin", std::string(3 << 20, '\0'), false)
                  .WriteTo(report));
  ASSERT_TRUE(WriteFile(config, R"({"protocol": "minidump", "gzip": true})"));
  ASSERT_EQ(Send(receiver.Url(), report, 0x100, "gzipped"), QRVSYS_HTTP_SENT);
  EXPECT_EQ(ReadFile(store_ + "/2/minidump.dmp"), dump);
}

// `text` gzip-compressed, as a client with Content-Encoding: gzip sends it.
std::string Gzip(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A small gzip body that inflates beyond the receiver's bound is refused while it inflates.
TEST_F(HttpPluginTest, receiverRefusesAGzipBodyThatInflatesBeyondItsBound) {
  Receiver receiver(store_, {"--max-bytes", "1000000"});
  ASSERT_NE(receiver.port(), 0);
  const std::string body = Gzip(std::string(50 << 20, '\0'));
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

// The configuration, read by the real plug-in at each call.
class HttpConfigFileTest : public HttpPluginTest {
 protected:
  std::string WriteConfig(const std::string& text, const std::string& name = "http.json") {
    const std::string path = dir_.Join(name);
    EXPECT_TRUE(WriteFile(path, text));
    return path;
  }
};

TEST_F(HttpConfigFileTest, aRefusedConfigurationSendsNothingWithOneWarningNamingFileAndKey) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: the file named is not there
    const char* named;                // what the Warning must hold besides the file
  };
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
    const std::string path =
        c.text ? WriteConfig(*c.text, std::string(c.name) + ".json") : dir_.Join("absent.json");
    ScopedEnv config("QRVSYS_HTTP_CONFIG", path);
    TraceCapture trace;
    EXPECT_EQ(Send(server.Url(), archive_), QRVSYS_HTTP_BAD_ARGUMENT);
    const std::vector<std::string> warnings = trace.Messages("Warning");
    ASSERT_EQ(warnings.size(), 1u) << ReadFile(trace.path());
    EXPECT_NE(warnings[0].find("'" + path + "'"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.named), std::string::npos) << warnings[0];
  }
  EXPECT_EQ(server.connections(), 0) << "a refused configuration never reaches the network";
  EXPECT_TRUE(ReadFile(archive_) == archiveBytes_);
}

TEST_F(HttpConfigFileTest, timeoutsComeFromTheFileAndTheEnvironmentOverridesThem) {
  LoopbackServer server(LoopbackServer::Behaviour::kSilent);
  {
    SCOPED_TRACE("file only");
    ScopedEnv config("QRVSYS_HTTP_CONFIG", WriteConfig(R"({"timeoutMs": 800})"));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Send(server.Url(), archive_), QRVSYS_HTTP_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800 + 2000));
  }
  {
    SCOPED_TRACE("environment over file");
    ScopedEnv config("QRVSYS_HTTP_CONFIG", WriteConfig(R"({"timeoutMs": 86400000})"));
    ScopedEnv timeout("QRVSYS_HTTP_TIMEOUT_MS", "800");
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Send(server.Url(), archive_), QRVSYS_HTTP_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800 + 2000));
  }
}

TEST_F(HttpConfigFileTest, theFileBesideThePluginIsReadUnlessTheVariableNamesAnother) {
  // A copy of the plug-in in a folder of its own, with a configuration beside it.
  const std::string folder = dir_.Join("vendor");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::filesystem::copy_file(std::string(QRVSYS_HTTP_PLUGIN_DIR) + "/libQRVSysIRSendReportHttp.so",
                             folder + "/libQRVSysIRSendReportHttp.so");
  ASSERT_TRUE(
      WriteFile(folder + "/QRVSysIRSendReportHttp.json", R"({"protocol": "carrier-pigeon"})"));
  ScopedEnv pluginPath("QRVSYS_PLUGIN_PATH", folder);
  const auto copy = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
      ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp", QRVSYS_COM_PLUGIN_ENTRY)
          .functionAddress);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, entry_) << "the copy is a library of its own";
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  const std::u16string url = U16(receiver.Url()), uuid = u"beside", path = U16(archive_);
  int32_t flags = 0;
  {
    SCOPED_TRACE("beside the plug-in");
    TraceCapture trace;
    EXPECT_EQ(copy(url.c_str(), uuid.c_str(), path.c_str(), &flags), QRVSYS_HTTP_BAD_ARGUMENT);
    EXPECT_TRUE(trace.Contains(folder + "/QRVSysIRSendReportHttp.json")) << ReadFile(trace.path());
    EXPECT_TRUE(trace.Contains("carrier-pigeon"));
  }
  {
    SCOPED_TRACE("named by the variable");
    ScopedEnv config("QRVSYS_HTTP_CONFIG", WriteConfig("{}"));
    EXPECT_EQ(copy(url.c_str(), uuid.c_str(), path.c_str(), &flags), QRVSYS_HTTP_SENT);
    EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "beside");
  }
}

}  // namespace
