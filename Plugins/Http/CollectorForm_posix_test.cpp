// SPDX-License-Identifier: MIT
// The forms as they leave the plug-in, where POSIX lets a test bound the files a process may
// write.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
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

// The minidump forms, and the archive form compressed: what the collector gets is written as it
// is sent, through no file as large as the dump.
TEST_F(MinidumpUploadTest, theReportIsSentWithoutATemporaryFileAsLargeAsTheDump) {
  // Noise, which deflate keeps as it is: a body built ahead would be as large, gzip or not.
  std::string dump = SmallMinidump();
  std::mt19937 random(7);
  while (dump.size() < (16u << 20)) {
    const std::uint32_t word = random();
    dump.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  const std::string archive = dir_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("crash/core.dmp", dump).File("log.txt", "ok\n").WriteTo(archive));
  const struct {
    const char* protocol;
    bool gzip;
  } cases[] = {{"minidump", false}, {"socorro", false}, {"sentry", false}, {"archive", true}};
  for (const auto& c : cases) {
    const std::string protocol = c.protocol;
    SCOPED_TRACE(protocol);
    ScopedTempDir store;
    FakeCollector::Options options;
    options.protocol = protocol;
    options.sentryKey = "k3y";
    FakeCollector collector(store.Join("collector"), options);
    ASSERT_NE(collector.port(), 0);
    Configure(R"({"protocol": ")" + protocol + R"(", "product": "Demo", "gzip": )" +
              (c.gzip ? "true" : "false") + "}");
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
    EXPECT_EQ(TextOf(requests[0], "contentEncoding"), c.gzip ? "gzip" : "");
    // The dump, or the archive that holds it.
    const std::string sent = c.gzip ? ReadFile(archive) : dump;
    const std::string part = c.gzip ? "report" : "upload_file_minidump";
    bool found = false;
    for (const nlohmann::json& each : requests[0].value("parts", nlohmann::json::array())) {
      if (TextOf(each, "name") == part) {
        found = true;
        EXPECT_EQ(each.value("size", -1LL), static_cast<long long>(sent.size()));
        EXPECT_EQ(TextOf(each, "sha256"), Sha256Hex(sent));
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(collector.Accepted(), 1);
  }
}

}  // namespace
