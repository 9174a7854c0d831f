// SPDX-License-Identifier: MIT
// What the tests of the HTTP plug-in's entry points start from: the plug-in loaded by name from
// the build tree, a private temporary folder with its own state folder (sent records, spool) and
// configuration file, and no proxy in the way of the loopback servers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "QRVSysIRSendReportHttp.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrLibraryManager.h"

class HttpPluginFixture : public testing::Test {
 protected:
  void SetUp() override {
    entry_ = reinterpret_cast<QRVSysIRSendReportComPluginW_t>(
        ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp", QRVSYS_COM_PLUGIN_ENTRY)
            .functionAddress);
    ASSERT_NE(entry_, nullptr);
  }

  // One call of the plain entry point, as the dialog makes it.
  int32_t Call(const std::string& url, const std::string& uuid, const std::string& path,
               int32_t flags) {
    const std::u16string url16 = ZINUtf8ToUtf16(url), uuid16 = ZINUtf8ToUtf16(uuid),
                         path16 = ZINUtf8ToUtf16(path);
    int32_t flagWord = flags;
    return entry_(url16.c_str(), uuid16.c_str(), path16.c_str(), &flagWord);
  }

  void Configure(const std::string& text) { ASSERT_TRUE(WriteFile(config_, text)); }

  // How many reports the spool holds: its hidden names are the spool's own, never a report.
  std::size_t CountPending() const {
    std::size_t count = 0;
    for (const std::string& name : ListEntries(pending_)) {
      count += name[0] != '.' ? 1 : 0;
    }
    return count;
  }

  ScopedTempDir dir_;
  ScopedEnv pluginPath_{"QRVSYS_PLUGIN_PATH", QRVSYS_HTTP_PLUGIN_DIR};
  ScopedEnv noProxy_{"no_proxy", "127.0.0.1,localhost"};
  // The state folder below the test's own, on POSIX and on Windows.
  ScopedEnv state_{"XDG_STATE_HOME", dir_.Join("state")};
  ScopedEnv localState_{"LOCALAPPDATA", dir_.Join("state")};
  std::string config_ = dir_.Join("config.json");
  ScopedEnv configEnv_{"QRVSYS_HTTP_CONFIG", config_};
  std::string pending_ = dir_.Join("state/QRVSysIRSendReport/pending");
  std::string sent_ = dir_.Join("state/QRVSysIRSendReport/sent");
  QRVSysIRSendReportComPluginW_t entry_ = nullptr;
};
