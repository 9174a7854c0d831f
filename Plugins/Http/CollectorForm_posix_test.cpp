// SPDX-License-Identifier: MIT
// The minidump forms as they leave the plug-in, where POSIX lets a test bound the files a process
// may write.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeCollector.h"
#include "HttpPluginFixture.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedTempDir.h"
#include "TestJson.h"
#include "ZipBuilder.h"

namespace {

constexpr const char* kUuid = "5c0e8d1a-77b2-4f0e-8e1d-0a9b3c4d5e6f";

// No file of this process may grow past `bytes` while the object lives: a write beyond fails
// with EFBIG (SIGXFSZ ignored meanwhile).
class FileSizeBound {
 public:
  explicit FileSizeBound(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit bound = before_;
    bound.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &bound) == 0;
  }
  ~FileSizeBound() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_);
  }
  bool set() const { return set_; }

 private:
  rlimit before_{};
  void (*previous_)(int) = nullptr;
  bool set_ = false;
};

class MinidumpUploadTest : public HttpPluginFixture {};

TEST_F(MinidumpUploadTest, theDumpIsSentWithoutATemporaryFileAsLargeAsIt) {
  std::string dump = SmallMinidump();
  for (std::uint32_t i = 0; dump.size() < (16u << 20); ++i) {
    dump.append(reinterpret_cast<const char*>(&i), sizeof i);
  }
  const std::string archive = dir_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("crash/core.dmp", dump).File("log.txt", "ok\n").WriteTo(archive));
  for (const char* protocol : {"minidump", "socorro", "sentry"}) {
    SCOPED_TRACE(protocol);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = protocol;
    options.sentryKey = "k3y";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_NE(collector.port(), 0);
    Configure(std::string(R"({"protocol": ")") + protocol + R"(", "product": "Demo"})");
    int32_t result = -1;
    {
      // A quarter of the dump: a body built ahead in a file could not be written.
      const FileSizeBound bound(dump.size() / 4);
      ASSERT_TRUE(bound.set());
      result = Call(collector.Url("/api/1/minidump/?sentry_key=k3y"), kUuid, archive, 0x100);
    }
    ASSERT_EQ(result, QRVSYS_HTTP_SENT);
    const std::vector<nlohmann::json> requests = collector.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(TextOf(requests[0], "contentLength"),
              std::to_string(requests[0].value("bodySize", -1)));
    bool found = false;
    for (const nlohmann::json& part : requests[0].value("parts", nlohmann::json::array())) {
      if (TextOf(part, "name") == "upload_file_minidump") {
        found = true;
        EXPECT_EQ(part.value("size", -1LL), static_cast<long long>(dump.size()));
        EXPECT_EQ(TextOf(part, "sha256"), Sha256Hex(dump));
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(collector.Accepted(), 1);
  }
}

}  // namespace
