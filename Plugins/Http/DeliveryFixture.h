// What the tests of the sent records start from: the plug-in, a report with a minidump and a
// Sentry-style configuration.
#pragma once

#include <string>

#include "HttpPluginFixture.h"
#include "ScopedTempDir.h"
#include "SmallMinidump.h"
#include "ZipBuilder.h"

class SentRecordTest : public HttpPluginFixture {
 protected:
  void SetUp() override {
    HttpPluginFixture::SetUp();
    ASSERT_TRUE(ZipBuilder().File("crash/minidump.dmp", SmallMinidump()).WriteTo(archive_));
    ASSERT_TRUE(WriteFile(config_, R"({"protocol": "sentry", "product": "Demo"})"));
  }

  int32_t Send(const std::string& url, const std::string& uuid) {
    return Call(url, uuid, archive_, 0x100);
  }

  std::string archive_ = dir_.Join("report.zip");
};
