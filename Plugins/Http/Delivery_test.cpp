// SPDX-License-Identifier: MIT
// What the real plug-in leaves behind after an accepted report: the sent record.
#include "Delivery.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "DeliveryFixture.h"
#include "FakeCollector.h"
#include "HttpPluginFixture.h"
#include "PrivateFileCheck.h"
#include "QRVSysIRSendReportHttp.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TestJson.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

TEST_F(SentRecordTest, anAcceptedReportIsRecordedWithItsServerIdAndNoSecret) {
  const FakeCollector& collector = StartCollector("5ecretKey");
  // Credentials and the key, as a vendor might configure them.
  const std::string url = "http://user:pa55word@127.0.0.1:" + std::to_string(collector.port()) +
                          "/api/42/minidump/?sentry_key=5ecretKey";
  TraceCapture trace;
  const std::string uuid = "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa";
  ASSERT_EQ(Send(url, uuid), QRVSYS_HTTP_SENT) << ReadFile(trace.path());
  const std::string file = sent_ + "/" + uuid + ".json";
  const std::string text = ReadFile(file);
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  const nlohmann::json answer = nlohmann::json::parse(
      collector.Requests().at(0).at("answer").at(1).get<std::string>(), nullptr, false);
  EXPECT_EQ(TextOf(record, "uuid"), uuid);
  EXPECT_EQ(TextOf(record, "serverId"), TextOf(answer, "id"));
  EXPECT_FALSE(TextOf(record, "serverId").empty());
  EXPECT_TRUE(IsNullField(record, "viewUrl"));
  EXPECT_EQ(TextOf(record, "protocol"), "sentry");
  EXPECT_EQ(TextOf(record, "server"),
            "http://***@127.0.0.1:" + std::to_string(collector.port()) + "/api/42/minidump/?***");
  const std::string sentAt = TextOf(record, "sentAt");
  EXPECT_TRUE(!sentAt.empty() && sentAt.back() == 'Z');
  for (const char* secret : {"5ecretKey", "pa55word", "user"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_FALSE(trace.Contains(secret)) << secret;
  }
  std::string detail;
  EXPECT_TRUE(IsPrivateToUser(file, false, detail)) << detail;
  EXPECT_TRUE(IsPrivateToUser(sent_, true, detail)) << detail;
}

TEST_F(SentRecordTest, identifiersNeverLeaveTheSentFolder) {
  const FakeCollector& collector = StartCollector("k");
  const std::string url = collector.Url("/api/1/minidump/?sentry_key=k");
  ASSERT_EQ(Send(url, "../escape"), QRVSYS_HTTP_SENT);
  EXPECT_TRUE(PathExists(sent_ + "/%2E.%2Fescape.json"));
  EXPECT_FALSE(PathExists(dir_.Join("state/QRVSysIRSendReport/escape.json")));
}

}  // namespace
