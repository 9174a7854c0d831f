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

// Runs the host with `args` and extra environment `env` (NAME, value), with Qt's offscreen
// platform, waiting at most `timeoutSeconds`.
HostRun RunHost(const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {},
                int timeoutSeconds = 60);

std::string HostPath();
std::string ShellQuote(const std::string& text);
