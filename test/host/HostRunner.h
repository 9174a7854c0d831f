// SPDX-License-Identifier: MIT
// Runs the built QRVSysWatchDogHost as a separate process, as a watchdog would.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HostRun {
  int exitCode = -1;
  int signal = 0;  // POSIX: the signal that ended the host (exitCode is then -1)
  std::string out;
  std::string err;
};

using HostEnv = std::vector<std::pair<std::string, std::string>>;

// The host started without waiting for it, for a test that acts on it from outside while it runs
// (signals it, sends its window messages), with Qt's offscreen platform where there is Qt and
// standard input empty. Killed when the object goes while it still runs.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& args, const HostEnv& env = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool Started() const;
  unsigned long Id() const;  // the process's id
  // What it has written to standard output so far.
  std::string OutSoFar() const;
  // Waits at most `timeoutSeconds` for it to end; then it is killed, and the exit code is -1.
  HostRun Wait(int timeoutSeconds = 60);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs the host with `args` and extra environment `env` (NAME, value), with Qt's offscreen
// platform where there is Qt, standard input empty, waiting at most `timeoutSeconds` (then it is
// killed, and the exit code is not 0).
HostRun RunHost(const std::vector<std::string>& args, const HostEnv& env = {},
                int timeoutSeconds = 60);

// The host program of the build tree.
std::string HostPath();

// The variables that make `dir` the temporary directory of a process the host starts.
HostEnv TempDirEnv(const std::string& dir);
