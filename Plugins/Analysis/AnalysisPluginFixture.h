// SPDX-License-Identifier: MIT
// The analysis plug-in loaded by name, on real archives in a private temporary directory, and its
// summary read back: what the tests of every platform share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "QRVSysIRSendReport00.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrLibraryManager.h"

using Json = nlohmann::json;

inline std::u16string U16(const std::string& utf8) {
  return ZINUtf8ToUtf16(utf8);
}

// A member of a summary object, or `fallback` when it is missing or of another kind.
inline std::string TextOf(const Json& object, const char* key, const std::string& fallback = "") {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}
inline bool FlagOf(const Json& object, const char* key, bool fallback = false) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() ? found->get<bool>() : fallback;
}
inline std::int64_t NumberOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : -1;
}
inline Json ArrayOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_array() ? *found : Json::array();
}

class AnalysisPluginTest : public testing::Test {
 protected:
  void SetUp() override {
    entry_ = reinterpret_cast<QRVSysIRSendReportItfPluginW_t>(
        ZINThrLibraryManager::GetFunctionAddress(QRVSYS_ITF_PLUGIN_LIBRARY, QRVSYS_ITF_PLUGIN_ENTRY)
            .functionAddress);
    ASSERT_NE(entry_, nullptr);
  }

  int32_t Analyse(const std::string& archive, const std::string& server = "https://r.example/up",
                  const std::string& uuid = "8d1f0c2e-55aa-4b1e-9c3d-000000000001") {
    return Analyse16(U16(archive), server, uuid);
  }
  int32_t Analyse16(const std::u16string& archive,
                    const std::string& server = "https://r.example/up",
                    const std::string& uuid = "8d1f0c2e-55aa-4b1e-9c3d-000000000001") {
    const std::u16string uuid16 = U16(uuid), server16 = U16(server);
    int32_t options = 0;
    return entry_(uuid16.c_str(), archive.c_str(), server16.c_str(), &options);
  }

  // The summary beside `archive`, parsed; an empty object when missing or not a JSON object.
  static Json Summary(const std::string& archive) {
    Json summary = Json::parse(ReadFile(archive + ".analysis.json"), nullptr, false);
    return summary.is_object() ? summary : Json::object();
  }

  ScopedTempDir dir_;
  ScopedEnv pluginPath_{"QRVSYS_PLUGIN_PATH", QRVSYS_ANALYSIS_PLUGIN_DIR};
  std::string archive_ = dir_.Join("crash-\xC3\xA9.zip");
  QRVSysIRSendReportItfPluginW_t entry_ = nullptr;
};
