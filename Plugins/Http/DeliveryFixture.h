// SPDX-License-Identifier: MIT
// What the tests of the sent records start from: the plug-in, a report with a minidump and a
// Sentry-style configuration.
#pragma once

#include <optional>
#include <string>

#include "FakeCollector.h"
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

  // A Sentry-style collector that takes the key `sentryKey`, with a store of its own.
  FakeCollector& StartCollector(const std::string& sentryKey) {
    FakeCollector::Options options;
    options.protocol = "sentry";
    options.sentryKey = sentryKey;
    return collector_.emplace(store_.Join("collector"), options);
  }

  std::string archive_ = dir_.Join("report.zip");
  ScopedTempDir store_;
  std::optional<FakeCollector> collector_;
};
