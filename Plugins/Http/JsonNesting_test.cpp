// SPDX-License-Identifier: MIT
// Every JSON the plug-in reads, nested to the bound, one level deeper and ten thousand levels
// deep: the configuration, a pending report's metadata and the server's answer. Deeper than the
// bound is refused as that reader refuses any unusable document, and nothing crashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpConfig.h"
#include "LoopbackServer.h"
#include "QRVSysIRSendReportHttp.h"
#include "ServerAnswer.h"
#include "SpoolFixture.h"
#include "TestJson.h"
#include "TraceCapture.h"
#include "ZINFramework/QRVSysJsonDepth.h"

namespace {

constexpr const char* kTooDeep = "nested deeper than 64 levels";

// A value of `levels` objects inside one another: {"a":{"a":...{"a":1}...}}.
std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) {
    text += "{\"a\":";
  }
  return text + "1" + std::string(static_cast<std::size_t>(levels), '}');
}

struct Depth {
  const char* name;
  int levels;  // of the whole document
  bool within;
};

const Depth kDepths[] = {
    {"at_the_bound", kQRVSysJsonDeepest, true},
    {"one_deeper", kQRVSysJsonDeepest + 1, false},
    {"ten_thousand", 10000, false},
};

TEST(JsonNestingTest, theConfigurationIsRefusedBeyondTheBoundWhereverItNests) {
  static_assert(kQRVSysJsonDeepest == 64, "the refusal names the bound");
  for (const char* key : {"spool", "annotations"}) {
    for (const Depth& depth : kDepths) {
      SCOPED_TRACE(std::string(key) + " " + depth.name);
      // The document's own object is the first level.
      const std::string text = std::string("{\"") + key + "\": " + Nested(depth.levels - 1) + "}";
      ASSERT_EQ(QRVSysJsonNestingWithin(text), depth.within);
      HttpConfig config;
      ConfigRefusal refusal;
      EXPECT_FALSE(ParseHttpConfig(text, "deep.json", config, refusal));
      if (depth.within) {
        // Read, and refused for what it holds: the key is named.
        EXPECT_EQ(refusal.why.rfind(std::string("key '") + key + ".a'", 0), 0u) << refusal.why;
      } else {
        EXPECT_EQ(refusal.why, std::string("not valid JSON for it: ") + kTooDeep);
      }
    }
  }
}

TEST(JsonNestingTest, anAnswerBeyondTheBoundIsASuccessWithoutAReportId) {
  for (const Depth& depth : kDepths) {
    SCOPED_TRACE(depth.name);
    // The ID comes first, the nesting after it.
    const std::string body = "{\"id\": \"bp-42\", \"x\": " + Nested(depth.levels - 1) + "}";
    const ServerAnswer answer = ReadServerAnswer(200, body);
    EXPECT_EQ(answer.kind, AnswerKind::kAccepted);
    EXPECT_EQ(answer.reportId, depth.within ? "bp-42" : "");
  }
}

// Through the plug-in as the dialog calls it: a refused configuration is one Warning and no
// request, at any depth.
TEST_F(SpoolTest, aConfigurationBeyondTheBoundRefusesTheSendWithOneWarning) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  for (const Depth& depth : kDepths) {
    if (depth.within) {
      continue;
    }
    SCOPED_TRACE(depth.name);
    Configure("{\"protocol\": \"minidump\", \"spool\": " + Nested(depth.levels - 1) + "}");
    TraceCapture trace;
    EXPECT_EQ(Send(server.Url()), QRVSYS_HTTP_BAD_ARGUMENT);
    const std::vector<std::string> warnings = trace.Messages("Warning");
    ASSERT_EQ(warnings.size(), 1u) << ReadFile(trace.path());
    EXPECT_EQ(warnings[0], "Report upload refused: the configuration '" + config_ +
                               "' is not usable, not valid JSON for it: " + kTooDeep);
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(CountEntries(pending_), 0u);
}

// A pending report's metadata is read again at its next failure: within the bound it is one
// more attempt, beyond it the entry is damaged and set aside with one Warning.
TEST_F(SpoolTest, metadataBeyondTheBoundIsDamagedAndSetAside) {
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  Configure(R"({"protocol": "minidump", "spool": {"maxAttempts": 5}})");
  for (const Depth& depth : kDepths) {
    SCOPED_TRACE(depth.name);
    const std::string uuid = std::string("deep-") + depth.name;
    ASSERT_EQ(Send(server.Url(), uuid), QRVSYS_HTTP_STATUS_ERROR);
    const std::string file = Entry(uuid) + "/metadata.json";
    std::string metadata = ReadFile(file);
    const std::size_t close = metadata.rfind('}');
    ASSERT_NE(close, std::string::npos);
    metadata.insert(close, ", \"extra\": " + Nested(depth.levels - 1));
    ASSERT_TRUE(WriteFile(file, metadata));

    TraceCapture trace;
    ASSERT_EQ(Send(server.Url(), uuid), QRVSYS_HTTP_STATUS_ERROR);
    std::vector<std::string> setAside;
    for (const std::string& warning : trace.Messages("Warning")) {
      if (warning.rfind("Pending report '" + uuid + "' set aside: its metadata is damaged", 0) ==
          0) {
        setAside.push_back(warning);
      }
    }
    EXPECT_EQ(setAside.size(), depth.within ? 0u : 1u) << ReadFile(trace.path());
    // Set aside, the report is kept afresh: its first attempt again.
    EXPECT_EQ(ReadJson(file).value("attempts", 0), depth.within ? 2 : 1);
  }
}

}  // namespace
