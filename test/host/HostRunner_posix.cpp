#include "HostRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ScopedTempDir.h"

namespace {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string HostPath() {
  return std::string(QRVSYS_BINARY_DIR) + "/bin/QRVSysWatchDogHost";
}

HostEnv TempDirEnv(const std::string& dir) {
  return {{"TMPDIR", dir}};
}

HostRun RunHost(const std::vector<std::string>& args, const HostEnv& env, int timeoutSeconds) {
  ScopedTempDir dir;
  std::string command = "env QT_QPA_PLATFORM=offscreen";
  for (const auto& [name, value] : env) {
    command += " " + name + "=" + ShellQuote(value);
  }
  // The host ends its dialog on the first SIGTERM; one stuck so that it cannot is killed after.
  command += " timeout -k 5 " + std::to_string(timeoutSeconds) + " " + ShellQuote(HostPath());
  for (const std::string& arg : args) {
    command += " " + ShellQuote(arg);
  }
  command +=
      " >" + ShellQuote(dir.Join("out")) + " 2>" + ShellQuote(dir.Join("err")) + " </dev/null";
  const int status = std::system(command.c_str());
  HostRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(dir.Join("out"));
  run.err = ReadFile(dir.Join("err"));
  return run;
}

extern char** environ;

struct HostProcess::State {
  ScopedTempDir dir;
  pid_t pid = -1;
  bool ended = false;
};

namespace {

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

HostProcess::HostProcess(const std::vector<std::string>& args, const HostEnv& env)
    : state_(std::make_unique<State>()) {
  HostEnv settings = {{"QT_QPA_PLATFORM", "offscreen"}};
  settings.insert(settings.end(), env.begin(), env.end());
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& setting : settings) {
      replaced = replaced || entry.rfind(setting.first + "=", 0) == 0;
    }
    if (!replaced) {
      environment.push_back(entry);
    }
  }
  for (const auto& [name, value] : settings) {
    environment.push_back(name + "=" + value);
  }
  std::vector<std::string> argv = {HostPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = state_->dir.Join("out");
  const std::string err = state_->dir.Join("err");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(environment);
  if (posix_spawn(&state_->pid, argv[0].c_str(), &files, nullptr, argvPointers.data(),
                  envPointers.data()) != 0) {
    state_->pid = -1;
  }
  posix_spawn_file_actions_destroy(&files);
}

HostProcess::~HostProcess() {
  if (state_->pid > 0 && !state_->ended) {
    kill(state_->pid, SIGKILL);
    waitpid(state_->pid, nullptr, 0);
  }
}

bool HostProcess::Started() const {
  return state_->pid > 0;
}

unsigned long HostProcess::Id() const {
  return static_cast<unsigned long>(state_->pid);
}

std::string HostProcess::OutSoFar() const {
  return ReadFile(state_->dir.Join("out"));
}

HostRun HostProcess::Wait(int timeoutSeconds) {
  HostRun run;
  if (state_->pid <= 0 || state_->ended) {
    return run;
  }
  // The host has no way to tell this process that it ended but by ending: looked at every few
  // milliseconds, up to the bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(state_->pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done != state_->pid) {
    kill(state_->pid, SIGKILL);
    waitpid(state_->pid, nullptr, 0);
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  state_->ended = true;
  run.out = ReadFile(state_->dir.Join("out"));
  run.err = ReadFile(state_->dir.Join("err"));
  return run;
}
