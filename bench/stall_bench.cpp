// SPDX-License-Identifier: MIT
// The interface thread's worst stall while the dialog works: (a) sending 200 MB through the HTTP
// plug-in to a loopback receiver that reads 5 MB/s, (b) unpacking a 1 GB report for the preview,
// (c) the analysis of a 1 GB report. Each is measured with a 10 ms heartbeat on the interface
// thread, as the host's stall-max, once through the dialog (the work on its workers) and once
// with the same work called on the interface thread, as the dialog used to. Also the latency of
// Cancel during (a) and (b): the press to the end of the work (for (b), Preview Content usable
// again, which it is only once the unpacking's worker has returned), and how far the work had
// come at the press, so that a press too late to time anything shows. And (d) the teardown's
// removal of the 1 GB preview: from the decision to the folder gone, against the same removal
// (ReleasePreview) called on the interface thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Countdown.h"
#include "ExtractArchive.h"
#include "PreviewWorkspace.h"
#include "QRVSysIRSendReportPlugin.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "RecordBuilder.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINScripting.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZINFramework/ZINThrPendingWork.h"
#include "ZipBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kDialogName = "QRVSysWatchDogSendReportCmd";
constexpr std::uint64_t kSendBytes = 200'000'000;
constexpr std::uint64_t kReceiveRate = 5'000'000;  // bytes per second
constexpr int kReportParts = 16;
constexpr std::size_t kPartBytes = 64u << 20;  // 16 x 64 MiB: a 1 GiB report
constexpr double kStallGoalMs = 50;
constexpr double kCancelGoalMs = 200;
// The unpacking is cancelled once this share of it is done, and the figure is void past the
// second.
constexpr double kCancelAtShare = 5;
constexpr double kCancelLateShare = 50;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The interface thread's 10 ms heartbeat; its largest lateness while it runs.
class Heartbeat {
 public:
  void Start() {
    running_ = true;
    next_ = Clock::now() + kInterval;
    ZINScript::Post(static_cast<int>(kInterval.count()), [this] { Beat(); });
  }
  double Stop() {
    running_ = false;
    ZINScript::RunFor(30);  // the beat on its way sees it
    return maxLateMs_;
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{10};
  void Beat() {
    const auto now = Clock::now();
    maxLateMs_ = std::max(maxLateMs_, Ms(now - next_));
    while (next_ <= now) {
      next_ += kInterval;
    }
    if (running_) {
      // Rounded up: a wait cut short wakes before the beat is due, and the beat would then spin
      // through zero-delay posts until it is.
      ZINScript::Post(
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next_ - now).count()),
          [this] { Beat(); });
    }
  }
  bool running_ = false;
  Clock::time_point next_;
  double maxLateMs_ = 0;
};

// A loopback HTTP receiver that reads at most kReceiveRate bytes a second and answers 200 once
// the whole body is in. One connection at a time; stops when the object goes.
class ThrottledReceiver {
 public:
  ThrottledReceiver() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ThrottledReceiver() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }

 private:
  void Serve() {
    while (!stop_) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        return;
      }
      // A small receive buffer, so that the sender feels the rate at once.
      const int buffer = 64 << 10;
      setsockopt(client, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
      timeval timeout{1, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      Handle(client);
      close(client);
    }
  }
  void Handle(int client) {
    std::string head;
    std::vector<char> chunk(64 << 10);
    std::uint64_t body = 0, expected = UINT64_MAX;
    const auto start = Clock::now();
    std::uint64_t received = 0;
    while (!stop_ && body < expected) {
      // Paced: never ahead of the rate.
      const auto due = start + std::chrono::microseconds(received * 1000000 / kReceiveRate);
      std::this_thread::sleep_until(due);
      const ssize_t n = recv(client, chunk.data(), chunk.size(), 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        return;  // the sender gave up
      }
      if (n < 0) {
        continue;
      }
      received += static_cast<std::uint64_t>(n);
      if (expected == UINT64_MAX) {
        head.append(chunk.data(), static_cast<std::size_t>(n));
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
          continue;
        }
        const char* at = strcasestr(head.c_str(), "\r\nContent-Length:");
        expected = at == nullptr ? 0 : std::strtoull(at + 17, nullptr, 10);
        body = head.size() - end - 4;
      } else {
        body += static_cast<std::uint64_t>(n);
      }
    }
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool destroyed = false;

void Observe(const ZINScript::Event& event) {
  if (event.kind == ZINScript::EventKind::kDestroyed && event.name == kDialogName) {
    destroyed = true;
  }
}

bool WriteSparseBytes(const std::string& path, std::uint64_t size) {
  std::string block(1 << 20, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    return false;
  }
  for (std::uint64_t done = 0; done < size; done += block.size()) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
    std::fwrite(block.data(), 1, n, out);
  }
  return std::fclose(out) == 0;
}

// How far the work shown in the row has come, in percent; -1 when the row shows no figures.
double ShareDone() {
  const ZINScript::WidgetInfo bar = ZINScript::Inspect("SendProgress");
  return bar.progressTotal == 0 ? -1
                                : 100.0 * static_cast<double>(bar.progressDone) /
                                      static_cast<double>(bar.progressTotal);
}

// A dialog on `record`, `act` run on it once shown; gives the heartbeat's worst lateness from the
// act to the dialog's end, and in `*endMs` the time from `cancelAtMs` (when >= 0, a press of
// SendCancel) to the end, in `*shareAtCancel` how far the send had come then.
double ThroughTheDialog(SendReportRecord& record, const std::function<void()>& act,
                        int cancelAtMs = -1, double* endMs = nullptr,
                        double* shareAtCancel = nullptr) {
  countdownCancelled.store(0);
  destroyed = false;
  new QRVSysWatchDogSendReportCmd(&record);
  Heartbeat beat;
  beat.Start();
  act();
  Clock::time_point cancelled{};
  if (cancelAtMs >= 0) {
    ZINScript::RunFor(cancelAtMs);
    if (shareAtCancel != nullptr) {
      *shareAtCancel = ShareDone();
    }
    cancelled = Clock::now();
    ZINScript::Press("SendCancel");
  }
  ZINScript::RunUntil([] { return destroyed; }, 600000);
  if (endMs != nullptr) {
    *endMs = Ms(Clock::now() - cancelled);
  }
  // The teardown's work, as a host's loop runs on for it.
  ZINScript::RunUntil([] { return !ZINThrPendingWork::IsPending(); }, 600000);
  return beat.Stop();
}

// The same work called on the interface thread, as the dialog used to: the heartbeat's worst
// lateness over it.
double OnTheInterfaceThread(const std::function<void()>& work) {
  Heartbeat beat;
  beat.Start();
  ZINScript::RunFor(30);
  ZINScript::Post(0, work);
  ZINScript::RunFor(50);
  return beat.Stop();
}

void ReportPair(const std::string& figure, double before, double after) {
  Report("stall", figure + ": worst stall, on workers", "ms", Summarise({after}), kStallGoalMs,
         "max", "on the interface thread: " + std::to_string(static_cast<int>(before)) + " ms",
         after > 0 ? before / after : 0);
}

}  // namespace

int main(int argc, char** argv) {
  ZINInteractiveApplication application(argc, argv);
  ScopedTempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path());
  ScopedEnv trace("QRVSYS_TRACE_FILE", tmp.Join("trace.log"));
  ScopedEnv catalogs("ZIN_MSGCATALOG_PATH", tmp.Join("none"));
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", "0");
  ScopedEnv plugins("QRVSYS_PLUGIN_PATH", QRVSYS_BENCH_PLUGIN_DIR);
  ScopedEnv noProxy("no_proxy", "127.0.0.1");
  // The HTTP plug-in's sent records and pending reports stay in the benchmark's own folder.
  ScopedEnv state("XDG_STATE_HOME", tmp.Join("state"));
  ScopedEnv testEnv("PLX_ODT_TMP", "1");  // the preview is prepared, never opened
  ZINScript::AddObserver(Observe);
  SetCountdownStep(std::chrono::milliseconds(60000));  // no timeout decides meanwhile

  // (a) Sending.
  {
    const std::string archive = tmp.Join("send.zip");
    WriteSparseBytes(archive, kSendBytes);
    ThrottledReceiver receiver;
    const std::u16string url = ZINUtf8ToUtf16(receiver.Url()), uuid = u"bench",
                         path = ZINUtf8ToUtf16(archive);
    auto entry = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp", QRVSYS_COM_PLUGIN_ENTRY)
            .functionAddress);
    const double before = OnTheInterfaceThread([&] {
      int32_t flags = 0;
      entry(url.c_str(), uuid.c_str(), path.c_str(), &flags);
    });
    SendReportRecord record = RecordBuilder()
                                  .Detailed(false)
                                  .ReportPath(archive)
                                  .CommPlugin("QRVSysIRSendReportHttp")
                                  .ServerUrl(receiver.Url())
                                  .Build();
    WriteSparseBytes(archive, kSendBytes);  // sent, so removed: again
    const double after = ThroughTheDialog(record, [] { ZINScript::Press("SendReportYES"); });
    ReportPair("send 200 MB at 5 MB/s", before, after);

    WriteSparseBytes(archive, kSendBytes);
    SendReportRecord again = record;
    again.status = 2;
    double cancelMs = 0, share = -1;
    ThroughTheDialog(
        again, [] { ZINScript::Press("SendReportYES"); }, 2000, &cancelMs, &share);
    Report("stall", "send: Cancel to the dialog's end", "ms", Summarise({cancelMs}), kCancelGoalMs);
    // A press after the end would time nothing.
    Report("stall", "send: share sent when Cancel was pressed", "%", Summarise({share}));
    if (share < 0 || share >= 100) {
      return 1;
    }
  }

  // (b) Unpacking and (c) the analysis, of one 1 GiB report.
  {
    ZipBuilder zip;
    std::string part(kPartBytes, '\0');
    std::uint32_t x = 88172645u;
    for (char& c : part) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    for (int i = 0; i < kReportParts; ++i) {
      part[0] = static_cast<char>(i);
      zip.File("part" + std::to_string(i) + ".bin", part, false);
    }
    part.clear();
    part.shrink_to_fit();
    const std::string archive = tmp.Join("report.zip");
    if (!zip.WriteTo(archive)) {
      return 1;
    }
    const std::u16string archive16 = ZINUtf8ToUtf16(archive);

    const std::string target = tmp.Join("unpacked");
    std::filesystem::create_directory(target);
    const std::u16string target16 = ZINUtf8ToUtf16(target);
    const double before =
        OnTheInterfaceThread([&] { ExtractArchive(archive16.c_str(), target16.c_str()); });
    std::filesystem::remove_all(target);
    SendReportRecord record = RecordBuilder().Detailed(false).ReportPath(archive).Build();
    const double after = ThroughTheDialog(record, [] {
      ZINScript::Press("PreviewContent");
      ZINScript::RunUntil([] { return ZINScript::Inspect("PreviewContent").sensitive; }, 600000);
      ZINScript::Press("SendReportNO");
    });
    ReportPair("unpack a 1 GiB report", before, after);

    // (d) The 1 GiB preview removed at teardown: on the interface thread as the dialog used to,
    // then through the dialog, the heartbeat from the decision to the folder gone.
    PreviewWorkspace* workspace = nullptr;
    if (PreparePreview(&workspace, archive16.c_str()) != 0) {
      return 1;
    }
    const double removalBefore = OnTheInterfaceThread([&] { ReleasePreview(&workspace); });
    SendReportRecord removed = RecordBuilder().Detailed(false).ReportPath(archive).Build();
    countdownCancelled.store(0);
    destroyed = false;
    new QRVSysWatchDogSendReportCmd(&removed);
    ZINScript::Press("PreviewContent");
    ZINScript::RunUntil([] { return ZINScript::Inspect("PreviewContent").sensitive; }, 600000);
    Heartbeat removal;
    removal.Start();
    ZINScript::RunFor(30);
    ZINScript::Press("SendReportNO");
    ZINScript::RunUntil([] { return destroyed && !ZINThrPendingWork::IsPending(); }, 600000);
    ReportPair("remove a 1 GiB preview at teardown", removalBefore, removal.Stop());

    SendReportRecord again = RecordBuilder().Detailed(false).ReportPath(archive).Build();
    double cancelMs = 0, share = -1;
    ThroughTheDialog(again, [&] {
      ZINScript::Press("PreviewContent");
      // Early in the unpacking whatever its speed: a press near its end would time its last
      // blocks, not the stop.
      ZINScript::RunUntil([] { return ShareDone() >= kCancelAtShare; }, 600000);
      share = ShareDone();
      const auto pressed = Clock::now();
      ZINScript::Press("SendCancel");
      ZINScript::RunUntil([] { return ZINScript::Inspect("PreviewContent").sensitive; }, 600000);
      cancelMs = Ms(Clock::now() - pressed);
      ZINScript::Press("SendReportNO");
    });
    Report("stall", "unpack: Cancel to the unpacking's end", "ms", Summarise({cancelMs}),
           kCancelGoalMs);
    Report("stall", "unpack: share unpacked when Cancel was pressed", "%", Summarise({share}));
    if (share < 0 || share >= kCancelLateShare) {
      return 1;
    }

    auto analysis = reinterpret_cast<QRVSysIRSendReportItfPluginW_t>(
        ZINThrLibraryManager::GetFunctionAddress(QRVSYS_ITF_PLUGIN_LIBRARY, QRVSYS_ITF_PLUGIN_ENTRY)
            .functionAddress);
    const std::u16string uuid = u"bench", server = u"";
    const double analysisBefore = OnTheInterfaceThread([&] {
      int32_t options = 0;
      analysis(uuid.c_str(), archive16.c_str(), server.c_str(), &options);
    });
    SendReportRecord detailed =
        RecordBuilder().Detailed(true).Crash(true).ReportPath(archive).Build();
    const double analysisAfter =
        ThroughTheDialog(detailed, [] { ZINScript::Press("SendReportNO"); });
    ReportPair("analyse a 1 GiB report", analysisBefore, analysisAfter);
  }
  return 0;
}
