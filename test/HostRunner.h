// Runs the built QRVSysWatchDogHost as a separate process, as a watchdog would.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

using HostEnv = std::vector<std::pair<std::string, std::string>>;

// Runs the host with `args` and extra environment `env` (NAME, value), with Qt's offscreen
// platform where there is Qt, standard input empty, waiting at most `timeoutSeconds` (then it is
// killed, and the exit code is not 0).
HostRun RunHost(const std::vector<std::string>& args, const HostEnv& env = {},
                int timeoutSeconds = 60);

// The host program of the build tree.
std::string HostPath();

// The variables that make `dir` the temporary directory of a process the host starts.
HostEnv TempDirEnv(const std::string& dir);
