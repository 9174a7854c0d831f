// SPDX-License-Identifier: MIT
// The plug-in's cases that need POSIX (FIFOs, the standard error's descriptor, /proc, raw
// sockets held open, a library copied by its ELF name) and HTTPS. HTTPS stays on Linux: under
// Wine, Schannel refuses a self-signed certificate given through the CA setting and accepts an
// untrusted one through the system store, so neither case could check what it checks.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostRunner.h"
#include "HttpReceiverFixture.h"
#include "LoopbackServer.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINThrLibraryManager.h"

extern char** environ;

namespace {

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
int SocketCount(long long pid) {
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
long PeakMemoryKiB(long long pid) {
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

// A FIFO as the CA file, named by the variable or by the configuration: the TLS library never
// opens it (its open would wait for a writer for ever, and neither Cancel nor closing the window
// could end the send). The dialog's send fails at once as a TLS failure with one Warning and the
// host ends; a host that hangs is killed by the timeout, and fails here.
TEST_F(HttpPluginTest, aFifoAsTheCaFileFailsTheSendAtOnce) {
  LoopbackServer server(LoopbackServer::Behaviour::kSilent);
  const std::string fifo = dir_.Join("ca.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string url = server.Url().replace(0, 4, "https");
  const std::string config = dir_.Join("ca.json");
  for (const bool fromConfiguration : {false, true}) {
    SCOPED_TRACE(fromConfiguration ? "caFile" : "QRVSYS_HTTP_CA_FILE");
    ASSERT_TRUE(WriteFile(config, fromConfiguration ? "{\"caFile\": \"" + fifo + "\"}" : "{}"));
    const std::string trace = dir_.Join(fromConfiguration ? "config.log" : "variable.log");
    const HostRun run =
        RunHost({"--detailed", "--uuid", "ca-fifo", "--report", archive_, "--comm-plugin",
                 "QRVSysIRSendReportHttp", "--server", url, "--act", "SendReportYES@300"},
                {{"TMPDIR", dir_.path()},
                 {"QRVSYS_TRACE_FILE", trace},
                 {"QRVSYS_HTTP_CONFIG", config},
                 {"QRVSYS_HTTP_CA_FILE", fromConfiguration ? "" : fifo}},
                30);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
    const std::string lines = ReadFile(trace);
    const std::string warning = "Warning: Report upload to '" + url + "' failed: the CA file '" +
                                fifo + "' cannot be used: not a regular file, or missing\n";
    const std::size_t first = lines.find(warning);
    EXPECT_NE(first, std::string::npos) << lines;
    EXPECT_EQ(lines.find(warning, first + 1), std::string::npos) << lines;
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(ReadFile(archive_) == archiveBytes_);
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

constexpr int kNotFound = 127;

// Runs `words` (the program looked up in PATH) with its output in the file `log`; its exit
// status, kNotFound when it could not be started, -1 when a signal ended it.
int RunProgram(std::vector<std::string> words, const std::string& log) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    return kNotFound;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// HTTPS against the receiver with a certificate made for the test: accepted only when its CA is
// the one configured, and only for the name it was made for.
class HttpsTest : public HttpPluginTest {
 protected:
  void SetUp() override {
    HttpPluginTest::SetUp();
    const std::string log = dir_.Join("openssl.log");
    const int status =
        RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                    key_, "-out", certificate_},
                   log);
    if (status == kNotFound) {
      GTEST_SKIP() << "openssl is needed to make a test certificate";
    }
    ASSERT_EQ(status, 0) << ReadFile(log);
  }

  std::string certificate_ = dir_.Join("server.pem");
  std::string key_ = dir_.Join("server.key");
};

TEST_F(HttpsTest, deliversWhenTheCertificateIsTrusted) {
  ScopedEnv ca("QRVSYS_HTTP_CA_FILE", certificate_);
  Receiver receiver(store_, {"--tls-cert", certificate_, "--tls-key", key_});
  ASSERT_NE(receiver.port(), 0);
  ASSERT_EQ(Send(receiver.Url("https"), archive_, 0x110, "tls-report"), QRVSYS_HTTP_SENT);
  EXPECT_TRUE(ReadFile(store_ + "/1/archive") == archiveBytes_);
  EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "tls-report");
  EXPECT_EQ(ReadFile(store_ + "/1/flags"), "272");
}

// The configuration's CA file serves as QRVSYS_HTTP_CA_FILE does, which still overrides it.
TEST_F(HttpsTest, theConfigurationsCaFileIsTheOneTrusted) {
  Receiver receiver(store_, {"--tls-cert", certificate_, "--tls-key", key_});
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
  Receiver receiver(store_, {"--tls-cert", certificate_, "--tls-key", key_});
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

// A configured CA file is the only CA trusted: not the system's folder of certificates beside it.
// The system folder can only be replaced in a private mount namespace, which the test's own
// registration makes (unshare); run anywhere else, the test has nothing to replace and skips.
TEST_F(HttpsTest, aConfiguredCaFileIsTrustedAloneNotBesideTheSystemFolder) {
  constexpr const char* kSystemFolder = "/etc/ssl/certs";
  if (std::getenv("QRVSYS_TEST_PRIVATE_MOUNTS") == nullptr) {
    GTEST_SKIP() << "needs a private mount namespace (the test's registration under unshare)";
  }
  // The system folder as OpenSSL reads it: the server's certificate under its subject hash, and
  // a bundle that holds only another CA.
  const std::string other = dir_.Join("other-ca.pem");
  const std::string log = dir_.Join("openssl.log");
  ASSERT_EQ(
      RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                  "/CN=Another CA", "-keyout", dir_.Join("other.key"), "-out", other},
                 log),
      0)
      << ReadFile(log);
  ASSERT_EQ(RunProgram({"openssl", "x509", "-hash", "-noout", "-in", certificate_}, log), 0);
  std::string hash = ReadFile(log);
  hash.erase(hash.find_last_not_of("\n") + 1);
  const std::string folder = dir_.Join("system-certs");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(folder + "/" + hash + ".0", ReadFile(certificate_)));
  ASSERT_TRUE(WriteFile(folder + "/ca-certificates.crt", ReadFile(other)));
  ASSERT_EQ(mount(folder.c_str(), kSystemFolder, nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  struct Unmount {
    ~Unmount() { umount(kSystemFolder); }
  } unmount;

  Receiver receiver(store_, {"--tls-cert", certificate_, "--tls-key", key_});
  ASSERT_NE(receiver.port(), 0);
  ScopedEnv noConfig("QRVSYS_HTTP_CONFIG", std::nullopt);
  {
    SCOPED_TRACE("no CA file: the system folder is consulted");
    ScopedEnv ca("QRVSYS_HTTP_CA_FILE", "");
    EXPECT_EQ(Send(receiver.Url("https"), archive_, 0x100, "system"), QRVSYS_HTTP_SENT);
  }
  {
    SCOPED_TRACE("another CA configured: the system folder's certificate is not trusted");
    ScopedEnv ca("QRVSYS_HTTP_CA_FILE", other);
    EXPECT_EQ(Send(receiver.Url("https"), archive_, 0x100, "pinned"), QRVSYS_HTTP_TLS_FAILED);
  }
  EXPECT_EQ(CountEntries(store_), 1u);
  EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "system");
}

// Clients that send `start` at once and then one byte of `bytes` a second; each connection is
// closed when the object goes.
class SlowClients {
 public:
  SlowClients(int port, int count, std::string bytes, const std::string& start = "")
      : bytes_(std::move(bytes)) {
    for (int i = 0; i < count; ++i) {
      const int fd = ConnectLoopback(port);
      if (fd >= 0) {
        fds_.push_back(fd);
        SendAll(fd, start + bytes_.substr(0, 1));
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

// Sixteen clients that send a byte a second take every connection slot of the receiver, in their
// request headers or in the body of a request whose headers were whole; an upload still gets
// through, in the slot of one of them, and the other slow clients stay connected.
TEST_F(HttpPluginTest, receiverServesAnUploadWhileSlowClientsHoldEverySlot) {
  struct Case {
    const char* name;
    std::string start;  // sent at once, before the trickle
  };
  const Case cases[] = {
      {"slow_headers", ""},
      {"slow_body", MultipartPost(std::string(100000, 'x')).substr(0, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(std::filesystem::u8path(store_));
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(store_)));
    Receiver receiver(store_);
    ASSERT_NE(receiver.port(), 0);
    const int idle = SocketCount(receiver.pid());
    constexpr int kSlowClients = 16;
    SlowClients slow(
        receiver.port(), kSlowClients,
        c.start.empty() ? "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n" : std::string(100000, 'x'),
        c.start);
    ASSERT_EQ(slow.fds().size(), static_cast<std::size_t>(kSlowClients));
    ASSERT_TRUE(WaitForSockets(receiver, idle + kSlowClients));

    ASSERT_EQ(Send(receiver.Url(), archive_, 0x100, "between-slow-clients"), QRVSYS_HTTP_SENT);
    EXPECT_TRUE(ReadFile(store_ + "/1/archive") == archiveBytes_);
    EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "between-slow-clients");
    EXPECT_EQ(slow.Closed(), 1) << "only one slow client made room";
  }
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

// Installed, the plug-in lies in its own folder below the library folder; a configuration left at
// its former place beside the library folder is still read, with one Warning that it has moved,
// until one is put beside the plug-in.
TEST_F(HttpConfigFileTest, theFileAtItsFormerPlaceIsReadWithOneWarningThatItHasMoved) {
  const std::string libraries = dir_.Join("lib");
  const std::string plugins = libraries + "/QRVSysIRSendReportUI/plugins";
  std::filesystem::create_directories(plugins);
  std::filesystem::copy_file(std::string(QRVSYS_HTTP_PLUGIN_DIR) + "/libQRVSysIRSendReportHttp.so",
                             plugins + "/libQRVSysIRSendReportHttp.so");
  ScopedEnv pluginPath("QRVSYS_PLUGIN_PATH", plugins);
  const auto copy = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
      ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp", QRVSYS_COM_PLUGIN_ENTRY)
          .functionAddress);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, entry_) << "the copy is a library of its own";
  Receiver receiver(store_);
  ASSERT_NE(receiver.port(), 0);
  const std::string former = libraries + "/QRVSysIRSendReportHttp.json";
  const std::string beside = plugins + "/QRVSysIRSendReportHttp.json";
  const std::string moved = "Warning: The configuration '" + former +
                            "' has moved: it is read there still, but belongs beside the plug-in, "
                            "at '" +
                            beside + "'";
  const std::u16string url = U16(receiver.Url()), path = U16(archive_);
  int32_t flags = 0;
  {
    SCOPED_TRACE("a refused file at the former place");
    ASSERT_TRUE(WriteFile(former, R"({"protocol": "carrier-pigeon"})"));
    TraceCapture trace;
    EXPECT_EQ(copy(url.c_str(), u"former-refused", path.c_str(), &flags), QRVSYS_HTTP_BAD_ARGUMENT);
    const std::vector<std::string> warnings = trace.Messages("Warning");
    ASSERT_EQ(warnings.size(), 2u) << ReadFile(trace.path());
    EXPECT_EQ("Warning: " + warnings[0], moved);
    EXPECT_NE(warnings[1].find("the configuration '" + former + "' is not usable"),
              std::string::npos)
        << warnings[1];
  }
  {
    SCOPED_TRACE("a usable file at the former place");
    ASSERT_TRUE(WriteFile(former, R"({"product": "Acme"})"));
    TraceCapture trace;
    EXPECT_EQ(copy(url.c_str(), u"former", path.c_str(), &flags), QRVSYS_HTTP_SENT);
    EXPECT_EQ(trace.Messages("Warning"), std::vector<std::string>{moved.substr(9)});
    EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "former");
  }
  {
    SCOPED_TRACE("a file beside the plug-in");
    ASSERT_TRUE(WriteFile(former, R"({"protocol": "carrier-pigeon"})"));
    ASSERT_TRUE(WriteFile(beside, "{}"));
    TraceCapture trace;
    EXPECT_EQ(copy(url.c_str(), u"beside", path.c_str(), &flags), QRVSYS_HTTP_SENT);
    EXPECT_TRUE(trace.Messages("Warning").empty()) << ReadFile(trace.path());
  }
}

}  // namespace
