// SPDX-License-Identifier: MIT
// The outcome of a send the person asked for, in a vendor's dialog: each text with the server's
// report ID (a link to its page when there is one), told once Finish has done all but its last
// step, which waits for Close, Enter, Escape, the window's close or the configured seconds; the
// traces and the status are those of the dialog without it, and only an interactive Send Report
// shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "VendorDialogFixture.h"
#ifdef _WIN32
#include "OpenerRecorder_win.h"
#else
#include "OpenerRecorder.h"
#endif

namespace {

constexpr const char* kExPlugin = "QRVSysTestExComPlugin";
constexpr const char* kId = "bp-6a3e41f0";
constexpr const char* kPage = "https://crash.example.test/report/bp-6a3e41f0?key=s3cret";

class OutcomeTest : public VendorDialogTest {
 protected:
  OutcomeTest()
      : serverId_("QRVSYS_RECORDING_SERVER_ID", std::nullopt),
        viewUrl_("QRVSYS_RECORDING_VIEW_URL", std::nullopt),
        message_("QRVSYS_RECORDING_MESSAGE", std::nullopt) {}

  SendReportRecord Record(const char* plugin) const {
    SendReportRecord record = DetailedCrash();
    std::snprintf(record.commPluginLibrary, sizeof record.commPluginLibrary, "%s", plugin);
    return record;
  }

  // Presses Send Report and waits for the outcome row.
  bool SendAndWaitForOutcome() {
    return ZINScript::Press("SendReportYES") &&
           ZINScript::RunUntil([] { return ZINScript::Inspect("OutcomeClose").visible; },
                               kEventWaitMs);
  }

  ScopedEnv serverId_, viewUrl_, message_;
};

struct TextCase {
  const char* name;
  const char* plugin;
  const char* result;  // what the plug-in returns
  const char* serverId;
  const char* viewUrl;
  const char* message;
  std::u16string text;
  std::u16string link;  // the part of the text that is a link; empty: none
};
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class OutcomeTextTest : public OutcomeTest, public testing::WithParamInterface<TextCase> {};

TEST_P(OutcomeTextTest, tellsWhatBecameOfTheReportOnceFinishHasRun) {
  const TextCase& c = GetParam();
  ScopedEnv result("QRVSYS_RECORDING_RESULT", c.result);
  std::optional<ScopedEnv> id, view, message;
  if (c.serverId != nullptr) {
    id.emplace("QRVSYS_RECORDING_SERVER_ID", c.serverId);
  }
  if (c.viewUrl != nullptr) {
    view.emplace("QRVSYS_RECORDING_VIEW_URL", c.viewUrl);
  }
  if (c.message != nullptr) {
    message.emplace("QRVSYS_RECORDING_MESSAGE", c.message);
  }
  SetCountdownStep(std::chrono::milliseconds(60000));

  // The same send without the outcome, for its trace.
  UseConfig(std::string(R"({"outcome": false})"));
  std::vector<std::string> plainLines;
  {
    TraceCapture plainTrace;
    SendReportRecord record = Record(c.plugin);
    Open(&record);
    ASSERT_TRUE(ZINScript::Press("SendReportYES"));
    ASSERT_TRUE(WaitDestroyed());
    EXPECT_TRUE(Titles("OutcomeLabel").empty());
    events_.clear();
    countdownCancelled.store(0);
    std::remove(tmp_.Join("calls.jsonl").c_str());
    for (const std::string& line : plainTrace.Lines()) {
      plainLines.push_back(line.substr(line.find(' ') + 1));
    }
  }

  UseConfig(std::string(R"({"outcome": true, "outcomeSeconds": 600})"));
  TraceCapture trace;
  SendReportRecord record = Record(c.plugin);
  Open(&record);
  ASSERT_TRUE(SendAndWaitForOutcome());
  const ZINScript::WidgetInfo label = ZINScript::Inspect("OutcomeLabel");
  EXPECT_TRUE(label.visible);
  EXPECT_EQ(label.title, c.text);
  EXPECT_EQ(label.link, c.link);
  const ZINScript::WidgetInfo close = ZINScript::Inspect("OutcomeClose");
  EXPECT_EQ(close.title, u"Close");
  EXPECT_TRUE(close.isDefault);
  EXPECT_TRUE(close.sensitive);
  EXPECT_EQ(ZINScript::FocusName(kDialogName), "OutcomeClose");
  EXPECT_EQ(label.row, close.row);
  for (const char* work : {"SendProgress", "SendStatus", "SendCancel"}) {
    EXPECT_FALSE(ZINScript::Inspect(work).visible) << work;
  }
  // Every step of Finish but its last: the status, the analysis and its row have been.
  EXPECT_EQ(record.status, 4u);
  EXPECT_EQ(CallsOf("analysis").size(), 1u);
  EXPECT_GE(Titles("SendStatus").size(), 1u);
  EXPECT_EQ(Titles("SendStatus").back(), u"Preparing the full report...");
  EXPECT_EQ(DestructionRequests(), 0);
  EXPECT_FALSE(Destroyed());

  ASSERT_TRUE(ZINScript::Press("OutcomeClose"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(DestructionRequests(), 1);
  std::vector<std::string> lines;
  for (const std::string& line : trace.Lines()) {
    lines.push_back(line.substr(line.find(' ') + 1));
  }
  EXPECT_EQ(lines, plainLines) << "the same trace as without the outcome";
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTextTest,
    testing::Values(
        TextCase{"sentWithItsIdAndPage", kExPlugin, "0", kId, kPage, nullptr,
                 u"The report was sent. Thank you. Report ID: bp-6a3e41f0", u"bp-6a3e41f0"},
        TextCase{"sentWithItsIdAlone", kExPlugin, "0", kId, nullptr, nullptr,
                 u"The report was sent. Thank you. Report ID: bp-6a3e41f0", u""},
        TextCase{"sentWithoutAnId", kExPlugin, "0", nullptr, nullptr, nullptr,
                 u"The report was sent. Thank you.", u""},
        TextCase{"keptForLater", kExPlugin, "101", nullptr, nullptr, "the server answered HTTP 503",
                 u"The report could not be sent now. It will be sent automatically later.", u""},
        TextCase{"failedWithItsReason", kExPlugin, "1", nullptr, nullptr,
                 "the server answered HTTP 413",
                 u"The report could not be sent: the server answered HTTP 413", u""},
        TextCase{"failedWithoutAReason", kExPlugin, "1", nullptr, nullptr, nullptr,
                 u"The report could not be sent.", u""},
        TextCase{"sentByAPluginWithoutTheExtensibleEntry", "QRVSysTestComPlugin", "0", kId, kPage,
                 nullptr, u"The report was sent. Thank you.", u""},
        TextCase{"notSentByAPluginWithoutTheExtensibleEntry", "QRVSysTestProgressComPlugin", "101",
                 kId, kPage, "a reason", u"The report could not be sent.", u""}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct EndCase {
  const char* name;
  int outcomeSeconds;
  bool (*end)();
};
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class OutcomeEndTest : public OutcomeTest, public testing::WithParamInterface<EndCase> {};

TEST_P(OutcomeEndTest, requestsTheDestructionOnceAndOnlyThen) {
  const EndCase& c = GetParam();
  UseConfig("{\"outcome\": true, \"outcomeSeconds\": " + std::to_string(c.outcomeSeconds) + "}");
  SendReportRecord record = Record(kExPlugin);
  Open(&record);
  ASSERT_TRUE(SendAndWaitForOutcome());
  EXPECT_EQ(DestructionRequests(), 0);
  ASSERT_TRUE(c.end());
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(DestructionRequests(), 1);
  EXPECT_EQ(record.status, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OutcomeEndTest,
    testing::Values(
        EndCase{"closePressed", 600, [] { return ZINScript::Press("OutcomeClose"); }},
        EndCase{"enterOnTheWindow", 600,
                [] { return ZINScript::KeyPress(kDialogName, Key::kReturn); }},
        EndCase{"enterOnTheFocusedClose", 600,
                [] {
                  return ZINScript::KeyPress(ZINScript::FocusName(kDialogName).c_str(),
                                             Key::kReturn);
                }},
        EndCase{"escape", 600, [] { return ZINScript::KeyPress(kDialogName, Key::kEscape); }},
        EndCase{"windowClosed", 600, [] { return ZINScript::Close(kDialogName); }},
        // Ten of the dialog's seconds, each a countdown step of the test (20 ms): waited for.
        EndCase{"itsOwnSeconds", 10, [] { return true; }}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(OutcomeTest, theConfiguredSecondsAreCountedFromWhenItIsShown) {
  SetCountdownStep(std::chrono::milliseconds(100));
  UseConfig(std::string(R"({"outcome": true, "outcomeSeconds": 600})"));
  SendReportRecord record = Record(kExPlugin);
  Open(&record);
  ASSERT_TRUE(SendAndWaitForOutcome());
  // 600 of the test's seconds are a minute: well past the wait below, which ends it early.
  ZINScript::RunFor(300);
  EXPECT_EQ(DestructionRequests(), 0) << "still up";
  ASSERT_TRUE(ZINScript::Press("OutcomeClose"));
  ASSERT_TRUE(WaitDestroyed());
}

// The count's own decision and a window close take no question of the person's: the dialog ends
// as it always did.
TEST_F(OutcomeTest, onlyAnInteractiveSendReportShowsIt) {
  UseConfig(std::string(R"({"outcome": true, "outcomeSeconds": 600})"));
  for (const char* way : {"countdown", "close"}) {
    SCOPED_TRACE(way);
    events_.clear();
    countdownCancelled.store(0);
    PlantRememberedSend();
    SetCountdownStep(std::chrono::milliseconds(std::string(way) == "countdown" ? 20 : 60000));
    SendReportRecord record = Record(kExPlugin);
    Open(&record);
    if (std::string(way) == "close") {
      ASSERT_TRUE(ZINScript::Close(kDialogName));
    }
    ASSERT_TRUE(WaitDestroyed());
    EXPECT_EQ(CallsOf("com-ex").size(), 1u);
    EXPECT_TRUE(Titles("OutcomeLabel").empty());
    EXPECT_TRUE(Titles("OutcomeClose").empty());
    std::remove(tmp_.Join("calls.jsonl").c_str());
    ASSERT_TRUE(WriteFile(tmp_.Join("report.zip"), ""));
  }
}

TEST_F(OutcomeTest, theReportsPageOpensFromItsLink) {
  OpenerRecorder recorder(tmp_);
  ScopedEnv id("QRVSYS_RECORDING_SERVER_ID", kId);
  ScopedEnv view("QRVSYS_RECORDING_VIEW_URL", kPage);
  UseConfig(std::string(R"({"outcome": true, "outcomeSeconds": 600})"));
  SendReportRecord record = Record(kExPlugin);
  Open(&record);
  ASSERT_TRUE(SendAndWaitForOutcome());
  ASSERT_TRUE(ZINScript::ActivateLink("OutcomeLabel"));
  ASSERT_TRUE(recorder.WaitForCalls(1));
  EXPECT_EQ(recorder.Calls(), (OpenerCalls{{kPage}}));
  EXPECT_EQ(trace_.Messages("Info").back(),
            "Report page 'https://crash.example.test/report/bp-6a3e41f0?***' opened");
  EXPECT_FALSE(trace_.Contains("s3cret"));
  EXPECT_FALSE(Destroyed()) << "the outcome stays up";
  ASSERT_TRUE(ZINScript::Press("OutcomeClose"));
  ASSERT_TRUE(WaitDestroyed());
}

}  // namespace
