// SPDX-License-Identifier: MIT
// The headless run of the send-later timer: `QRVSysWatchDogHost --send-pending` on an empty spool,
// as systemd starts it (no display, no variable of Qt's), from the exec to the exit. Its wall time
// and its peak resident memory, each run a fresh process; and the shared objects it maps, counted
// from the loader's own account (LD_DEBUG=files) in one more run.
//
//     send_pending_bench [HOST]
//
// HOST: another build's host program to measure the same way (this build's by default), so that
// two designs are measured side by side on the same machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ScopedTempDir.h"

extern char** environ;

namespace {

constexpr int kRuns = 40;
// The host starts in far less on any machine we support; a run past this is a regression.
constexpr double kStartGoalMs = 200;

struct Run {
  double ms = 0;
  double peakMiB = 0;
  bool ok = false;
};

// The environment a user's service manager gives the unit: the test's state and configuration
// folders, and nothing that names a display or Qt's platform.
std::vector<std::string> ServiceEnvironment(const ScopedTempDir& dir,
                                            const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind("QT_", 0) == 0 ||
        name.rfind("QRVSYS_", 0) == 0 || name.rfind("XDG_", 0) == 0 || name == "LD_DEBUG") {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("XDG_STATE_HOME=" + dir.Join("state"));
  env.push_back("XDG_CONFIG_HOME=" + dir.Join("config"));
  env.push_back("XDG_RUNTIME_DIR=" + dir.path());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Run RunOnce(const std::string& host, const std::vector<std::string>& env,
            const std::string& output) {
  std::vector<char*> argv{const_cast<char*>(host.c_str()), const_cast<char*>("--send-pending"),
                          nullptr};
  std::vector<char*> envp;
  for (const std::string& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return run;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    return run;
  }
  run.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The shared objects the loader opened for the run, as its LD_DEBUG=files account names them.
std::set<std::string> LoadedObjects(const std::string& account) {
  std::set<std::string> objects;
  std::ifstream in(account);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find("file=");
    if (at == std::string::npos) {
      continue;
    }
    const std::size_t end = line.find_first_of(" ;[", at + 5);
    objects.insert(line.substr(at + 5, end == std::string::npos ? end : end - at - 5));
  }
  return objects;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string host = argc > 1 ? argv[1] : QRVSYS_BENCH_HOST;
  const ScopedTempDir dir;
  const std::vector<std::string> env = ServiceEnvironment(dir, {});
  const std::string output = dir.Join("output.txt");
  std::vector<double> times, peaks;
  for (int i = 0; i < kRuns; ++i) {
    const Run run = RunOnce(host, env, output);
    if (!run.ok) {
      std::ifstream said(output);
      std::stringstream text;
      text << said.rdbuf();
      std::fprintf(stderr, "--send-pending failed:\n%s\n", text.str().c_str());
      return 1;
    }
    times.push_back(run.ms);
    peaks.push_back(run.peakMiB);
  }
  Report("send_pending", "empty spool: exec to exit", "ms", Summarise(times), kStartGoalMs);
  Report("send_pending", "empty spool: peak resident memory", "MiB", Summarise(peaks));

  const std::string account = dir.Join("loader.txt");
  const Run traced = RunOnce(host, ServiceEnvironment(dir, {"LD_DEBUG=files"}), account);
  if (!traced.ok) {
    std::fprintf(stderr, "--send-pending failed under LD_DEBUG\n");
    return 1;
  }
  const std::set<std::string> objects = LoadedObjects(account);
  double qt = 0;
  for (const std::string& object : objects) {
    qt += object.find("libQt6") != std::string::npos ? 1 : 0;
  }
  Report("send_pending", "empty spool: shared objects loaded", "objects",
         Summarise({static_cast<double>(objects.size())}));
  Report("send_pending", "empty spool: Qt libraries loaded", "objects", Summarise({qt}), 0);
  return 0;
}
