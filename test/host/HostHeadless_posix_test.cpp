// SPDX-License-Identifier: MIT
// The host's headless run as the send-later timer starts it: no display, no variable of Qt's. It
// loads the framework's core and the communication plug-in, and nothing of a GUI toolkit, as the
// loader's own account of what it opened (LD_DEBUG=files) shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostRunner.h"
#include "ScopedTempDir.h"

extern char** environ;

namespace {

struct HeadlessRun {
  int exitCode = -1;
  std::string output;
  std::set<std::string> loaded;  // every object the loader opened, as it names them
};

// Runs the host with `args` in the environment of a user's service manager: this process's own
// without a display, Qt's variables or ours, the state and configuration folders of `dir`.
HeadlessRun RunHeadless(const ScopedTempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind("QT_", 0) == 0 ||
        name.rfind("QRVSYS_", 0) == 0 || name.rfind("XDG_", 0) == 0 ||
        name.rfind("LD_DEBUG", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  const std::string account = dir.Join("loader");
  env.push_back("XDG_STATE_HOME=" + dir.Join("state"));
  env.push_back("XDG_CONFIG_HOME=" + dir.Join("config"));
  env.push_back("XDG_RUNTIME_DIR=" + dir.path());
  env.push_back("LD_DEBUG=files");
  env.push_back("LD_DEBUG_OUTPUT=" + account);

  std::vector<std::string> argv{HostPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (std::string& arg : argv) {
    argp.push_back(arg.data());
  }
  argp.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  HeadlessRun run;
  const std::string output = dir.Join("output");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return run;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    return run;
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = ReadFile(output);
  // The loader writes its account to LOADER.<pid>, one file per process.
  for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
    if (file.path().filename().string().rfind("loader.", 0) != 0) {
      continue;
    }
    std::istringstream lines(ReadFile(file.path().string()));
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t at = line.find("file=");
      if (at != std::string::npos) {
        const std::size_t end = line.find_first_of(" ;[", at + 5);
        run.loaded.insert(
            std::filesystem::path(line.substr(at + 5, end - at - 5)).filename().string());
      }
    }
  }
  return run;
}

std::string Names(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += name + " ";
  }
  return text;
}

TEST(HostHeadlessTest, sendPendingLoadsTheCoreAndThePluginButNoToolkitAndNeedsNoDisplay) {
  const ScopedTempDir dir;
  const HeadlessRun run = RunHeadless(dir, {"--send-pending"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The account is the loader's: it names what the run did load.
  EXPECT_EQ(run.loaded.count("libZINCore.so.1"), 1u) << Names(run.loaded);
  EXPECT_EQ(run.loaded.count("libQRVSysIRSendReportHttp.so"), 1u) << Names(run.loaded);
  for (const std::string& name : run.loaded) {
    EXPECT_NE(name.rfind("libQt6", 0), 0u) << name << " was loaded";
    EXPECT_NE(name.rfind("libZINFramework", 0), 0u) << name << " was loaded";
    EXPECT_NE(name.rfind("libQRVSysIRSendReportUI", 0), 0u) << name << " was loaded";
  }
}

TEST(HostHeadlessTest, helpLoadsNoToolkit) {
  const ScopedTempDir dir;
  const HeadlessRun run = RunHeadless(dir, {"--help"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.loaded.count("libZINCore.so.1"), 1u) << Names(run.loaded);
  for (const std::string& name : run.loaded) {
    EXPECT_NE(name.rfind("libQt6", 0), 0u) << name << " was loaded";
    EXPECT_NE(name.rfind("libZINFramework", 0), 0u) << name << " was loaded";
  }
}

}  // namespace
