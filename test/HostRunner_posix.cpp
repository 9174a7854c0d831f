/*
 * Builds one shell command from the variables, the time limit and the arguments, and blocks in
 * std::system until it ends. The host's output goes to two files in a temporary directory, which
 * are read back before that directory goes out of scope. Values and arguments are quoted for the
 * shell; variable names go in as they are and must be plain identifiers.
 */
#include "HostRunner.h"

#include <sys/wait.h>

#include <cstdlib>

#include "ScopedTempDir.h"

namespace {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, a quote added and
      // the string reopened: it's becomes 'it'\''s'.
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
  command += " timeout " + std::to_string(timeoutSeconds) + " " + ShellQuote(HostPath());
  for (const std::string& arg : args) {
    command += " " + ShellQuote(arg);
  }
  command +=
      " >" + ShellQuote(dir.Join("out")) + " 2>" + ShellQuote(dir.Join("err")) + " </dev/null";
  const int status = std::system(command.c_str());
  HostRun run;
  // A host stopped by `timeout` gives 124.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(dir.Join("out"));
  run.err = ReadFile(dir.Join("err"));
  return run;
}
