// SPDX-License-Identifier: MIT
// Start-up: the whole run of a process that shows the dialog and closes it at once, beside the
// least a Qt 6 program does to show one (startup_peer, a QMessageBox), the two taking turns, each
// run a fresh process. Per run: the wall time from the spawn to the exit, the peak resident memory
// of the process, and, on an X server of the benchmark's own (Xvfb, when there is one), the time
// from the spawn to the first frame drawn, as the server's damage reports show it.
//
//     startup_bench [--runs N] [--host HOST]
//
// HOST: another build's host program to measure the same way (this build's by default), so that
// two designs are measured side by side on the same machine.
// Our contestants are the host as a watchdog starts it, closed by `--act close@0`: a crash report
// with the HTTP plug-in named (the watchdog's usual record), the same without a communication
// plug-in (the dialog library alone), and a detailed crash report, whose ticked "Generate Full
// Report Now" runs the analysis plug-in when the dialog closes.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RecordBuilder.h"
#include "ScopedTempDir.h"
#include "ZipBuilder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 41;
// The goals: our figure over the peer's, measured in the same turns.
constexpr double kWholeRunGoal = 1.3;
constexpr double kFirstFrameGoal = 1.2;
constexpr double kMemoryGoal = 1.1;

struct Contestant {
  std::string name;
  std::vector<std::string> argv;
};

struct Run {
  bool ok = false;
  double wallMs = 0;
  double frameMs = -1;  // -1: no frame seen
  double peakMiB = 0;
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The X server of the benchmark's own, watched for the first drawing on it.
class Display {
 public:
  bool Start(const ScopedTempDir& dir) {
    int fds[2];
    if (pipe(fds) != 0) {
      return false;
    }
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd,  "-nolisten",
                                     "tcp",           "-screen",    "0", "1280x1024x24"};
    std::vector<char*> argv;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir.Join("xvfb.log");
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const bool spawned =
        posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (spawned && read(fds[0], &c, 1) == 1 && c != '\n') {
      number.push_back(c);
    }
    close(fds[0]);
    if (!spawned || number.empty()) {
      return false;
    }
    name_ = ":" + number;
    connection_ = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
      return false;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0) {
      return false;
    }
    damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1),
                                        nullptr));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // Every drawing on the screen, whichever window of whichever client it is in.
    const xcb_damage_damage_t watch = xcb_generate_id(connection_);
    xcb_damage_create(connection_, watch, screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(connection_);
    return true;
  }

  ~Display() {
    if (connection_ != nullptr) {
      xcb_disconnect(connection_);
    }
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  const std::string& Name() const { return name_; }
  int Fd() const { return xcb_get_file_descriptor(connection_); }

  // Reads what the server has sent; true when a drawing was among it.
  bool Drawn() {
    bool drawn = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      drawn = drawn || (event->response_type & 0x7f) == damageEvent_;
      free(event);
    }
    return drawn;
  }

 private:
  pid_t server_ = 0;
  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  std::uint8_t damageEvent_ = 0;
};

Run RunOnce(const Contestant& contestant, const std::vector<std::string>& env,
            const std::string& output, Display* display) {
  std::vector<char*> argv;
  for (const std::string& a : contestant.argv) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (display != nullptr) {
    display->Drawn();  // what came before this run is not its own
  }
  Run run;
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return run;
  }
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  std::vector<pollfd> watched = {{exited, POLLIN, 0}};
  if (display != nullptr) {
    watched.push_back({display->Fd(), POLLIN, 0});
  }
  for (;;) {
    poll(watched.data(), watched.size(), 1000);
    if (display != nullptr && run.frameMs < 0 && display->Drawn()) {
      run.frameMs = Ms(Clock::now() - start);
    }
    if ((watched[0].revents & POLLIN) != 0) {
      break;
    }
  }
  int status = 0;
  rusage usage{};
  const pid_t waited = wait4(pid, &status, 0, &usage);
  run.wallMs = Ms(Clock::now() - start);
  close(exited);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  run.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// This process's environment for a contestant: the state and configuration folders of `dir`, the
// platform plug-in, and nothing of ours, Qt's or a display's that was set before.
std::vector<std::string> Environment(const ScopedTempDir& dir, const std::string& platform,
                                     const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind("QT_", 0) == 0 ||
        name.rfind("QRVSYS_", 0) == 0 || name.rfind("XDG_", 0) == 0 ||
        name.rfind("LD_DEBUG", 0) == 0 || name == "TMPDIR") {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("XDG_STATE_HOME=" + dir.Join("state"));
  env.push_back("XDG_CONFIG_HOME=" + dir.Join("config"));
  env.push_back("XDG_RUNTIME_DIR=" + dir.path());
  env.push_back("TMPDIR=" + dir.path());
  env.push_back("QRVSYS_PLUGIN_PATH=" QRVSYS_BENCH_PLUGIN_DIR);
  env.push_back("QT_QPA_PLATFORM=" + platform);
  if (!display.empty()) {
    env.push_back("DISPLAY=" + display);
  }
  return env;
}

std::vector<Contestant> Contestants(const ScopedTempDir& dir, const std::string& host) {
  const std::string archive = dir.Join("report.zip");
  ZipBuilder().File("crash.dmp", std::string(64 * 1024, 'd')).WriteTo(archive);
  std::vector<Contestant> contestants = {{"QMessageBox", {QRVSYS_BENCH_PEER}}};
  struct Form {
    const char* name;
    const char* plugin;
    bool detailed;
  };
  for (const Form& form :
       {Form{"dialog", "QRVSysIRSendReportHttp", false}, Form{"dialog, no plug-in", "", false},
        Form{"dialog, detailed report", "QRVSysIRSendReportHttp", true}}) {
    const SendReportRecord record = RecordBuilder()
                                        .Detailed(form.detailed)
                                        .Crash(true)
                                        .Uuid("bench-startup")
                                        .ReportPath(archive)
                                        .CommPlugin(form.plugin)
                                        .ServerUrl("http://127.0.0.1:9/")
                                        .Build();
    const std::string file = dir.Join(std::string(form.name) + ".rec");
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out != nullptr) {
      std::fwrite(&record, sizeof record, 1, out);
      std::fclose(out);
    }
    contestants.push_back({form.name, {host, "--record", file, "--act", "close@0"}});
  }
  return contestants;
}

struct Figures {
  std::vector<double> wall, frame, peak;
};

void Measure(const std::string& platform, Display* display, int runs, const std::string& host) {
  const ScopedTempDir dir;
  const std::vector<Contestant> contestants = Contestants(dir, host);
  const std::vector<std::string> env =
      Environment(dir, platform, display != nullptr ? display->Name() : "");
  const std::string output = dir.Join("output.txt");
  std::vector<Figures> figures(contestants.size());
  // Ratios of each run, ours over the peer's of the same turn.
  std::vector<Figures> ratios(contestants.size());
  for (int r = 0; r < runs + 1; ++r) {
    std::vector<Run> turn(contestants.size());
    // Each run in another order, so that none always follows the same one.
    for (std::size_t k = 0; k < contestants.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % contestants.size();
      turn[i] = RunOnce(contestants[i], env, output, display);
      if (!turn[i].ok) {
        std::fprintf(stderr, "%s failed on %s\n", contestants[i].name.c_str(), platform.c_str());
        std::exit(1);
      }
    }
    if (r == 0) {
      continue;  // the first turn fills the page cache
    }
    for (std::size_t i = 0; i < contestants.size(); ++i) {
      figures[i].wall.push_back(turn[i].wallMs);
      figures[i].peak.push_back(turn[i].peakMiB);
      ratios[i].wall.push_back(turn[i].wallMs / turn[0].wallMs);
      ratios[i].peak.push_back(turn[i].peakMiB / turn[0].peakMiB);
      if (turn[i].frameMs >= 0 && turn[0].frameMs > 0) {
        figures[i].frame.push_back(turn[i].frameMs);
        ratios[i].frame.push_back(turn[i].frameMs / turn[0].frameMs);
      }
    }
  }
  const std::string peer = contestants[0].name;
  for (std::size_t i = 0; i < contestants.size(); ++i) {
    const std::string what = platform + ", " + contestants[i].name;
    Report("startup", what + ": whole run", "ms", Summarise(figures[i].wall));
    if (!figures[i].frame.empty()) {
      Report("startup", what + ": spawn to first frame", "ms", Summarise(figures[i].frame));
    }
    Report("startup", what + ": peak resident memory", "MiB", Summarise(figures[i].peak));
    if (i == 0) {
      continue;
    }
    Report("startup", what + ": whole run / " + peer, "x", Summarise(ratios[i].wall),
           kWholeRunGoal);
    if (!ratios[i].frame.empty()) {
      Report("startup", what + ": first frame / " + peer, "x", Summarise(ratios[i].frame),
             kFirstFrameGoal);
    }
    Report("startup", what + ": peak memory / " + peer, "x", Summarise(ratios[i].peak),
           kMemoryGoal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  std::string host = QRVSYS_BENCH_HOST;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--host") == 0) {
      host = argv[++i];
    }
  }
  Measure("offscreen", nullptr, runs, host);
  const ScopedTempDir dir;
  Display display;
  if (access("/usr/bin/Xvfb", X_OK) != 0 || !display.Start(dir)) {
    std::fprintf(stderr, "no Xvfb with the damage extension: the xcb rows are left out\n");
    return 0;
  }
  Measure("xcb", &display, runs, host);
  return 0;
}
