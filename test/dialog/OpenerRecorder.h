// SPDX-License-Identifier: MIT
// Shared by the tests of the folder opener and the preview: a recording opener program and a look
// at this process's children.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "OpenerCallLog.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ToolkitEvents.h"
#include "ZINFramework/ZINScripting.h"

// An opener script for QRVSYS_OPEN_COMMAND. Each run writes its arguments (argc on the first
// line, then every argument followed by a NUL) to a file of its own, renamed into place so that a
// reader never sees half of it. With a gate file named, it first waits until the gate exists.
class OpenerRecorder : public OpenerCallLog {
 public:
  explicit OpenerRecorder(const ScopedTempDir& dir, const std::string& scriptName = "opener.sh")
      : OpenerCallLog("/control-call"),
        script_(dir.Join(scriptName)),
        calls_(dir.Join("opener-calls")),
        gate_(dir.Join("opener-gate")),
        commandEnv_("QRVSYS_OPEN_COMMAND", script_),
        recordEnv_("QRVSYS_OPEN_RECORD_DIR", calls_),
        gateEnv_("QRVSYS_OPEN_GATE", std::nullopt) {
    WriteScript(script_);
    ::mkdir(calls_.c_str(), 0700);
  }

  static void WriteScript(const std::string& path) {
    WriteFile(
        path,
        "#!/bin/sh\n"
        "if [ -n \"$QRVSYS_OPEN_GATE\" ]; then\n"
        "  while [ ! -e \"$QRVSYS_OPEN_GATE\" ]; do sleep 0.02; done\n"
        "fi\n"
        "tmp=\"$QRVSYS_OPEN_RECORD_DIR/.part.$$\"\n"
        "{ printf '%d\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$tmp\"\n"
        "mv \"$tmp\" \"$QRVSYS_OPEN_RECORD_DIR/call.$$\"\n");
    ::chmod(path.c_str(), 0700);
  }

  const std::string& script() const { return script_; }
  const std::string& gate() const { return gate_; }

  // Every finished run's arguments, in no particular order.
  OpenerCalls Calls() const override {
    OpenerCalls calls;
    DIR* dir = ::opendir(calls_.c_str());
    if (dir == nullptr) {
      return calls;
    }
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind("call.", 0) != 0) {
        continue;
      }
      const std::string text = ReadFile(calls_ + "/" + name);
      const std::size_t newline = text.find('\n');
      std::vector<std::string> args;
      std::size_t start = newline == std::string::npos ? text.size() : newline + 1;
      while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
      }
      if (std::to_string(args.size()) != text.substr(0, newline)) {
        args.insert(args.begin(), "<argc mismatch: " + text.substr(0, newline) + ">");
      }
      calls.push_back(args);
    }
    ::closedir(dir);
    return calls;
  }

 private:
  std::string script_, calls_, gate_;
  ScopedEnv commandEnv_, recordEnv_, gateEnv_;
};

// Children of this process, with their state letter ('Z' for a zombie).
inline std::vector<std::pair<pid_t, char>> ChildProcesses() {
  std::vector<std::pair<pid_t, char>> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return children;
  }
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = ReadFile("/proc/" + name + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
      children.emplace_back(static_cast<pid_t>(std::stoi(name)), state);
    }
  }
  ::closedir(proc);
  return children;
}

inline bool NoChildProcesses(int timeoutMs = kEventWaitMs) {
  return ZINScript::RunUntil([] { return ChildProcesses().empty(); }, timeoutMs);
}
