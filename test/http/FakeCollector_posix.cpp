// SPDX-License-Identifier: MIT
// The collector or receiver as a child process of the test: posix_spawn, its first line read
// through a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FakeCollector.h"

extern char** environ;

namespace {

class ChildCollector : public CollectorProcess {
 public:
  ChildCollector(const char* script, const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    std::vector<std::string> words{QRVSYS_PYTHON, script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, QRVSYS_PYTHON, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Its first line, "listening PORT", once it is bound.
    std::string line;
    char c = 0;
    pollfd ready{out[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&ready, 1, 10000) == 1 &&
           read(out[0], &c, 1) == 1) {
      line.push_back(c);
    }
    close(out[0]);
    if (line.rfind("listening ", 0) == 0) {
      port_ = std::atoi(line.c_str() + 10);
    }
  }

  ~ChildCollector() override { Stop(); }

  int port() const override { return port_; }
  long long ProcessId() const override { return pid_; }

  bool Stop() override {
    if (pid_ <= 0) {
      return stoppedCleanly_;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == pid_) {
      stoppedCleanly_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return stoppedCleanly_;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool stoppedCleanly_ = false;
};

}  // namespace

std::unique_ptr<CollectorProcess> StartHelper(HelperProgram program,
                                              const std::vector<std::string>& arguments) {
  return std::make_unique<ChildCollector>(
      program == HelperProgram::kReceiver ? QRVSYS_RECEIVER_SCRIPT : QRVSYS_FAKE_COLLECTOR_SCRIPT,
      arguments);
}

std::string CollectorPath(const std::string& path) {
  return path;
}
