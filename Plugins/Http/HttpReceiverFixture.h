// SPDX-License-Identifier: MIT
// What the tests of the plug-in against the project's report receiver start from: the receiver
// on a free loopback port (a child process on Linux, run by the launcher under Wine), the plug-in
// loaded by name, and a private folder with a several-megabyte archive to send.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "FakeCollector.h"
#include "LoopbackSocket.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrLibraryManager.h"

using Clock = std::chrono::steady_clock;

inline constexpr const char* kUuid = "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa";

inline std::u16string U16(const std::string& utf8) {
  return ZINUtf8ToUtf16(utf8);
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

// Sends `request` to the receiver and reads its whole answer.
inline std::string Exchange(int port, const std::string& request) {
  const LoopbackFd fd = ConnectLoopback(port);
  if (fd == kNoSocket) {
    return std::string();
  }
  SendAll(fd, request);
  ShutdownSending(fd);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::string answer;
  char buffer[4096];
  long long got = 0;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !ReadableWithin(fd, static_cast<int>(left)) ||
        (got = Receive(fd, buffer, sizeof buffer)) <= 0) {
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  CloseSocket(fd);
  return answer;
}

inline std::string Part(const std::string& name, const std::string& content,
                        const std::string& extraHeaders = "") {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n" + extraHeaders +
         "\r\n" + content + "\r\n";
}

// The project's receiver, tools/receiver/receiver.py; stopped with SIGTERM when the object goes.
class Receiver {
 public:
  explicit Receiver(const std::string& store, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"--store", CollectorPath(store)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    process_ = StartHelper(HelperProgram::kReceiver, arguments);
  }

  int port() const { return process_->port(); }
  // Its process ID on Linux, where it is the test's child; -1 under Wine.
  long long pid() const { return process_->ProcessId(); }
  std::string Url(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port()) + "/upload";
  }
  // True when SIGTERM ended it normally with status 0.
  bool Stop() { return process_->Stop(); }

 private:
  std::unique_ptr<CollectorProcess> process_;
};

class HttpPluginTest : public testing::Test {
 protected:
  void SetUp() override {
    entry_ = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp", QRVSYS_COM_PLUGIN_ENTRY)
            .functionAddress);
    ASSERT_NE(entry_, nullptr);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(store_)));
    // The plug-in sends bytes, whatever they hold; several megabytes so that an upload spans many
    // reads and outlasts the socket buffers.
    archiveBytes_ = RandomBytes(3 << 20, 7);
    ASSERT_TRUE(WriteFile(archive_, archiveBytes_));
  }

  int32_t Send(const std::string& url, const std::string& path, int32_t flags = 0x100,
               const std::string& uuid = kUuid) {
    const std::u16string url16 = U16(url), uuid16 = U16(uuid), path16 = U16(path);
    int32_t flagWord = flags;
    return entry_(url16.c_str(), uuid16.c_str(), path16.c_str(), &flagWord);
  }

  ScopedTempDir dir_;
  ScopedEnv pluginPath_{"QRVSYS_PLUGIN_PATH", QRVSYS_HTTP_PLUGIN_DIR};
  ScopedEnv noProxy_{"no_proxy", "127.0.0.1,localhost"};
  // Reports kept for a later attempt go to this test's own spool.
  ScopedEnv state_{"XDG_STATE_HOME", dir_.Join("state")};
  ScopedEnv localState_{"LOCALAPPDATA", dir_.Join("state")};
  std::string store_ = dir_.Join("received");
  // Not ASCII, so the UTF-16 path really has to be converted.
  std::string archive_ = dir_.Join("rapport-\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.zip");
  std::string archiveBytes_;
  QRVSysIRSendReportComPluginW_t entry_ = nullptr;
};

// The configuration, read by the real plug-in at each call.
class HttpConfigFileTest : public HttpPluginTest {
 protected:
  std::string WriteConfig(const std::string& text, const std::string& name = "http.json") {
    const std::string path = dir_.Join(name);
    EXPECT_TRUE(WriteFile(path, text));
    return path;
  }
};
