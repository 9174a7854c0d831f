// SPDX-License-Identifier: MIT
// The forms as they leave the plug-in on Windows, where a temporary file stays visible in
// the temporary folder for as long as it is open: none as large as the dump is there while the
// report is sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "FakeCollector.h"
#include "HttpPluginFixture.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TestJson.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

constexpr const char* kUuid = "5c0e8d1a-77b2-4f0e-8e1d-0a9b3c4d5e6f";

// The largest file in `folder`, looked at each time the plug-in tells of its progress.
struct LargestFile {
  std::string folder;
  std::uintmax_t largest = 0;
  int calls = 0;

  static int Callback(void* context, std::uint64_t, std::uint64_t) {
    auto* seen = static_cast<LargestFile*>(context);
    ++seen->calls;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(seen->folder), error)) {
      std::error_code sizeError;
      const std::uintmax_t size = std::filesystem::file_size(entry.path(), sizeError);
      if (!sizeError && size > seen->largest) {
        seen->largest = size;
      }
    }
    return QRVSYS_PROGRESS_GO_ON;
  }
};

class MinidumpUploadTest : public HttpPluginFixture {};

TEST_F(MinidumpUploadTest, noTemporaryFileAsLargeAsTheDumpIsWrittenWhileItIsSent) {
  // Noise, which deflate keeps as it is: a body built ahead would be as large, gzip or not.
  std::string dump = SmallMinidump();
  std::mt19937 random(7);
  while (dump.size() < (16u << 20)) {
    const std::uint32_t word = random();
    dump.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  const std::string archive = dir_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("crash/core.dmp", dump).File("log.txt", "ok\n").WriteTo(archive));
  const auto entry = reinterpret_cast<QRVSysIRSendReportComPluginProgressW_t>(
      ZINThrLibraryManager::GetFunctionAddress("QRVSysIRSendReportHttp",
                                               QRVSYS_COM_PLUGIN_PROGRESS_ENTRY)
          .functionAddress);
  ASSERT_NE(entry, nullptr);
  ScopedTempDir temporary;
  const ScopedEnv tmp("TMP", temporary.path());
  const ScopedEnv temp("TEMP", temporary.path());
  for (const char* config : {R"({"protocol": "minidump", "product": "Demo"})",
                             R"({"protocol": "archive", "gzip": true})"}) {
    SCOPED_TRACE(config);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol =
        std::string(config).find("minidump") != std::string::npos ? "minidump" : "archive";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_NE(collector.port(), 0);
    Configure(config);
    LargestFile seen{temporary.path()};
    const std::u16string url = ZINUtf8ToUtf16(collector.Url()), uuid = ZINUtf8ToUtf16(kUuid),
                         path = ZINUtf8ToUtf16(archive);
    int flags = 0x100;
    ASSERT_EQ(entry(url.c_str(), uuid.c_str(), path.c_str(), &flags, &LargestFile::Callback, &seen),
              QRVSYS_HTTP_SENT);
    EXPECT_GE(seen.calls, 1);
    EXPECT_LT(seen.largest, dump.size());
    const std::vector<nlohmann::json> requests = collector.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(TextOf(requests[0], "contentLength"),
              std::to_string(requests[0].value("bodySize", -1)));
    EXPECT_EQ(collector.Accepted(), 1);
  }
}

}  // namespace
