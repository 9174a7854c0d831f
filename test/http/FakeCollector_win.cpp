// SPDX-License-Identifier: MIT
// The collector or receiver under Wine: run by collector_launcher.py on the Linux side for as long
// as the connection that asked for it stays open. The launcher's port is in the state file that
// CTest's fixture wrote.
#include <windows.h>

#include <string>
#include <vector>

#include "FakeCollector.h"
#include "LoopbackSocket.h"
#include "ScopedTempDir.h"

namespace {

class LaunchedCollector : public CollectorProcess {
 public:
  LaunchedCollector(HelperProgram program, const std::vector<std::string>& arguments) {
    const nlohmann::json state =
        nlohmann::json::parse(ReadFile(QRVSYS_COLLECTOR_LAUNCHER_STATE), nullptr, false);
    if (!state.is_object() || !state.contains("port") || !state["port"].is_number_integer()) {
      return;
    }
    connection_ = ConnectLoopback(state["port"].get<int>());
    if (connection_ == kNoSocket ||
        !SendAll(connection_,
                 nlohmann::json{
                     {"program", program == HelperProgram::kReceiver ? "receiver" : "collector"},
                     {"arguments", arguments}}
                         .dump() +
                     "\n")) {
      return;
    }
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos && ReadableWithin(connection_, 10000)) {
      const long long got = Receive(connection_, buffer, sizeof(buffer));
      if (got <= 0) {
        break;
      }
      line.append(buffer, static_cast<std::size_t>(got));
    }
    if (line.rfind("listening ", 0) == 0) {
      port_ = std::atoi(line.c_str() + 10);
    }
  }

  ~LaunchedCollector() override { Stop(); }

  int port() const override { return port_; }

  bool Stop() override {
    if (connection_ == kNoSocket) {
      return stoppedCleanly_;
    }
    // The launcher ends the program, sends "exited STATUS", then closes its side: after that
    // nothing writes to the store, which the test is about to remove.
    ShutdownSending(connection_);
    std::string rest;
    char buffer[256];
    long long got = 0;
    while (ReadableWithin(connection_, 20000) &&
           (got = Receive(connection_, buffer, sizeof(buffer))) > 0) {
      rest.append(buffer, static_cast<std::size_t>(got));
    }
    CloseSocket(connection_);
    connection_ = kNoSocket;
    stoppedCleanly_ = rest.find("exited 0\n") != std::string::npos;
    return stoppedCleanly_;
  }

 private:
  LoopbackFd connection_ = kNoSocket;
  int port_ = 0;
  bool stoppedCleanly_ = false;
};

}  // namespace

std::unique_ptr<CollectorProcess> StartHelper(HelperProgram program,
                                              const std::vector<std::string>& arguments) {
  return std::make_unique<LaunchedCollector>(program, arguments);
}

// Wine's own export maps a drive path to the Unix one; on Windows itself there is none and the
// path stays as it is.
std::string CollectorPath(const std::string& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (unixName == nullptr || units <= 0) {
    return path;
  }
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), units);
  char* mapped = unixName(wide.c_str());
  if (mapped == nullptr) {
    return path;
  }
  std::string result = mapped;
  HeapFree(GetProcessHeap(), 0, mapped);
  return result;
}
