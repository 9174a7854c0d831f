// SPDX-License-Identifier: MIT
// Sending off the interface thread: the dialog keeps handling events while the communication
// plug-in works, and what follows the call comes in the specified order once it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

#include "DialogTestFixture.h"

namespace {

constexpr const char* kServer = "https://reports.example.test/upload";

class SendingTest : public DialogTest {
 protected:
  // The dialog's own lines about the archive, in order.
  std::vector<std::string> FileLines() const {
    std::vector<std::string> lines;
    for (const std::string& m : trace_.Messages("Info")) {
      if (m.rfind("File '", 0) == 0) {
        lines.push_back(m);
      }
    }
    return lines;
  }
};

TEST_F(SendingTest, theInterfaceThreadRunsWhileASlowPluginSends) {
  PluginGate gate(tmp_);
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record =
      RecordBuilder().ReportPath(archive).CommPlugin(kRecordingPlugin).ServerUrl(kServer).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  // The press has returned while the plug-in is still at work.
  std::atomic<bool> ticked{false};
  ZINScript::Post(50, [&ticked] { ticked = true; });
  ASSERT_TRUE(ZINScript::RunUntil([&] { return ticked.load(); }, kEventWaitMs));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return CallsOf("com").size() == 1u; }, kEventWaitMs));
  EXPECT_FALSE(Destroyed());
  EXPECT_FALSE(ZINScript::Inspect("SendReportNO").sensitive);
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
  EXPECT_EQ(record.status, 2u);
  EXPECT_TRUE(FileLines().empty());
  EXPECT_EQ(DestructionRequests(), 0);

  gate.Pass();
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             "File '" + archive + "' successfully sent (URL:'" + kServer + "')",
                             "File '" + archive + "' successfully erased from disk"}));
  EXPECT_FALSE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
}

// The decision is taken at the press, however long the send lasts: the count stops there for
// good, its thread has ended when the press returns, and while the plug-in works the default
// button shows its plain label and counts no more. No timeout follows.
TEST_F(SendingTest, theCountStopsForGoodWhenSendReportIsPressed) {
  SetCountdownStep(std::chrono::milliseconds(100));
  PluginGate gate(tmp_);
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Crash(true)
                                .ReportPath(tmp_.Join("r.zip"))
                                .CommPlugin(kRecordingPlugin)
                                .Build();
  auto* dialog = Open(&record);
  ASSERT_TRUE(ZINScript::Toggle("DoNotAskAgain"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return Titles("SendReportNO").size() >= 2; }, kEventWaitMs))
      << "counting";
  ASSERT_TRUE(QRVSysWatchDogSendReportCmdTestAccess::CountdownRunning(dialog));
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  EXPECT_FALSE(QRVSysWatchDogSendReportCmdTestAccess::CountdownRunning(dialog))
      << "the counting thread has ended with the press";
  const std::size_t titlesAtPress = Titles("SendReportNO").size();
  ASSERT_TRUE(ZINScript::RunUntil([&] { return CallsOf("com").size() == 1u; }, kEventWaitMs));
  ASSERT_TRUE(ZINScript::RunUntil(
      [] { return ZINScript::Inspect("SendReportNO").title == u"(Default) Do Not Send"; },
      kEventWaitMs));
  // Longer than the whole count would have lasted: no label comes any more, and no timeout.
  const std::size_t titlesWhenPlain = Titles("SendReportNO").size();
  ZINScript::RunFor(1000);
  EXPECT_EQ(Titles("SendReportNO").size(), titlesWhenPlain) << "the count goes on";
  EXPECT_EQ(ZINScript::Inspect("SendReportNO").title, u"(Default) Do Not Send");
  EXPECT_LE(titlesWhenPlain - titlesAtPress, 2u)
      << "at most one numbered label, then the plain one";
  EXPECT_EQ(ZINScript::Inspect("SendStatus").title, u"Sending the report...");
  EXPECT_FALSE(Destroyed());
  EXPECT_EQ(record.status, 2u);
  EXPECT_EQ(DestructionRequests(), 0);

  gate.Pass();
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_EQ(CallsOf("analysis").size(), 1u);
  EXPECT_EQ(DestructionRequests(), 1);
  EXPECT_EQ(record.status, 4u);
  EXPECT_NE(ReadFile(tmp_.Join("QRVSysIRSendReportNoAsk")).find("70.014.YES"), std::string::npos);
}

// A plug-in without the progress entry point cannot be stopped: a close waits for it, then the
// dialog finishes as after any send.
TEST_F(SendingTest, aCloseDuringASendWaitsForThePluginThenFinishes) {
  PluginGate gate(tmp_);
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record =
      RecordBuilder().ReportPath(archive).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  ZINScript::RunFor(100);
  EXPECT_FALSE(Destroyed());
  EXPECT_EQ(DestructionRequests(), 0);
  gate.Pass();
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_FALSE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
}

constexpr const char* kProgressPlugin = "QRVSysTestProgressComPlugin";

std::vector<int> Answers(const std::vector<PluginCall>& calls) {
  std::vector<int> answers;
  for (const auto& c : calls) {
    answers.push_back(c.number);
  }
  return answers;
}

TEST_F(SendingTest, theProgressEntryPointIsUsedWhenThePluginHasIt) {
  ScopedEnv steps("QRVSYS_PROGRESS_STEPS", "3");
  ScopedEnv stepMs("QRVSYS_PROGRESS_STEP_MS", "10");
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record = RecordBuilder()
                                .Crash(true)
                                .Uuid("u-7")
                                .ReportPath(archive)
                                .CommPlugin(kProgressPlugin)
                                .ServerUrl(kServer)
                                .Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty());
  const auto sends = CallsOf("com-progress");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].arg1, ZINUtf8ToUtf16(kServer));
  EXPECT_EQ(sends[0].arg2, u"u-7");
  EXPECT_EQ(sends[0].arg3, ZINUtf8ToUtf16(archive));
  EXPECT_EQ(sends[0].number, 0x110);
  EXPECT_TRUE(CallsOf("progress-stop").empty());
  EXPECT_EQ(FileLines().size(), 2u);
  EXPECT_FALSE(PathExists(archive));
}

// The user did agree to send: a close asks the plug-in to keep the report for later, and the
// dialog then finishes as after a failed send.
TEST_F(SendingTest, aCloseDuringASendAsksThePluginToKeepTheReportThenFinishesAsFailed) {
  PluginGate gate(tmp_);  // the plug-in waits after its first step
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record = RecordBuilder().ReportPath(archive).CommPlugin(kProgressPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return !CallsOf("com-progress").empty(); }, kEventWaitMs));
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  gate.Pass(20);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(Answers(CallsOf("progress-stop")), std::vector<int>{2});
  EXPECT_TRUE(FileLines().empty());
  EXPECT_TRUE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
  EXPECT_EQ(DestructionRequests(), 1);
}

// A plug-in that goes on after being asked to stop gets the same answer each time, and the dialog
// finishes once it returns.
TEST_F(SendingTest, aPluginThatCallsProgressAfterBeingAskedToStopGetsTheSameAnswer) {
  PluginGate gate(tmp_);
  ScopedEnv ignore("QRVSYS_PROGRESS_IGNORE_STOP", "4");
  ScopedEnv result("QRVSYS_RECORDING_RESULT", "7");
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record = RecordBuilder().ReportPath(archive).CommPlugin(kProgressPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return !CallsOf("com-progress").empty(); }, kEventWaitMs));
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  gate.Pass(20);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(Answers(CallsOf("progress-stop")), std::vector<int>{2});
  EXPECT_EQ(Answers(CallsOf("progress-after-stop")), (std::vector<int>{2, 2, 2, 2}));
  EXPECT_TRUE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
}

// The row under the decision buttons: absent until Send Report, then the figures the plug-in
// reports, a bar that moves, and Cancel.
TEST_F(SendingTest, aRowShowsTheBytesSentAndTheBarMoves) {
  // The plug-in takes its next step only once the test has seen the bar show the last one.
  PluginGate gate(tmp_);
  ScopedEnv totalBytes("QRVSYS_PROGRESS_TOTAL", "48000000");
  ScopedEnv steps("QRVSYS_PROGRESS_STEPS", "40");
  ScopedEnv stepMs("QRVSYS_PROGRESS_STEP_MS", "0");
  SendReportRecord record =
      RecordBuilder().ReportPath(tmp_.Join("r.zip")).CommPlugin(kProgressPlugin).Build();
  Open(&record);
  for (const char* name : {"SendProgress", "SendStatus", "SendCancel"}) {
    EXPECT_FALSE(ZINScript::Inspect(name).exists) << name;
  }
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  EXPECT_EQ(ZINScript::Inspect("SendStatus").title, u"Sending the report...");
  EXPECT_TRUE(ZINScript::Inspect("SendProgress").visible);
  EXPECT_EQ(ZINScript::Inspect("SendProgress").progressTotal, 0u);
  std::vector<std::uint64_t> seen;
  ASSERT_TRUE(ZINScript::RunUntil(
      [&] {
        const std::uint64_t done = ZINScript::Inspect("SendProgress").progressDone;
        if (seen.empty() || seen.back() != done) {
          seen.push_back(done);
          if (done != 0) {
            gate.Pass();
          }
        }
        return seen.size() >= 4 || Destroyed();
      },
      kEventWaitMs));
  EXPECT_GE(seen.size(), 4u) << "the bar moves while the plug-in reports";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  const ZINScript::WidgetInfo bar = ZINScript::Inspect("SendProgress");
  EXPECT_EQ(bar.progressTotal, 48000000u);
  const std::u16string status = ZINScript::Inspect("SendStatus").title;
  EXPECT_EQ(status.rfind(u"Sending the report... ", 0), 0u);
  EXPECT_NE(status.find(u" MB of 48.0 MB"), std::u16string::npos) << ZINUtf16ToUtf8(status);
  const ZINScript::WidgetInfo cancel = ZINScript::Inspect("SendCancel");
  EXPECT_TRUE(cancel.visible);
  EXPECT_TRUE(cancel.sensitive);
  EXPECT_EQ(cancel.title, u"Cancel");
  // Below the decision buttons.
  EXPECT_GT(ZINScript::Inspect("SendStatus").row, ZINScript::Inspect("SendReportYES").row);
  EXPECT_GT(bar.row, ZINScript::Inspect("SendStatus").row);
  gate.Pass(40);
  ASSERT_TRUE(WaitDestroyed());
}

// Whatever figures a plug-in reports, the row shows sense: never more done than the total, and a
// total of 0 an unknown total (a busy bar and no figures).
struct FiguresCase {
  const char* name;
  const char* reported;  // DONE/TOTAL, as the plug-in passes them
  const char16_t* status;
  std::uint64_t barDone, barTotal;
};

void PrintTo(const FiguresCase& c, std::ostream* os) {
  *os << c.name;
}

class SendingFiguresTest : public SendingTest, public testing::WithParamInterface<FiguresCase> {};

TEST_P(SendingFiguresTest, theRowShowsTheReportedFiguresWithinTheirRange) {
  const FiguresCase& c = GetParam();
  PluginGate gate(tmp_);  // the plug-in waits after its report until the row has been looked at
  ScopedEnv figures("QRVSYS_PROGRESS_FIGURES", c.reported);
  SendReportRecord record =
      RecordBuilder().ReportPath(tmp_.Join("r.zip")).CommPlugin(kProgressPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  // The row's first text, then the one of the reported figures.
  ASSERT_TRUE(ZINScript::RunUntil([&] { return Titles("SendStatus").size() >= 2; }, kEventWaitMs));
  EXPECT_EQ(ZINScript::Inspect("SendStatus").title, c.status);
  const ZINScript::WidgetInfo bar = ZINScript::Inspect("SendProgress");
  EXPECT_TRUE(bar.visible);
  EXPECT_EQ(bar.progressDone, c.barDone);
  EXPECT_EQ(bar.progressTotal, c.barTotal);
  gate.Pass();
  ASSERT_TRUE(WaitDestroyed());
}

INSTANTIATE_TEST_SUITE_P(
    Figures, SendingFiguresTest,
    testing::Values(FiguresCase{"part_of_the_total", "24000000/48000000",
                                u"Sending the report... 24.0 MB of 48.0 MB", 24000000, 48000000},
                    FiguresCase{"nothing_yet", "0/48000000",
                                u"Sending the report... 0.0 MB of 48.0 MB", 0, 48000000},
                    FiguresCase{"all_of_it", "48000000/48000000",
                                u"Sending the report... 48.0 MB of 48.0 MB", 48000000, 48000000},
                    FiguresCase{"more_than_the_total", "5000000/1000000",
                                u"Sending the report... 1.0 MB of 1.0 MB", 1000000, 1000000},
                    FiguresCase{"a_wrapped_count", "18446744073709551615/48000000",
                                u"Sending the report... 48.0 MB of 48.0 MB", 48000000, 48000000},
                    FiguresCase{"a_wrapped_count_of_a_small_total", "18446744073709551615/1",
                                u"Sending the report... 0.0 MB of 0.0 MB", 1, 1},
                    FiguresCase{"an_unknown_total", "12000000/0", u"Sending the report...", 0, 0},
                    FiguresCase{"a_wrapped_count_of_an_unknown_total", "18446744073709551615/0",
                                u"Sending the report...", 0, 0}),
    [](const testing::TestParamInfo<FiguresCase>& info) { return std::string(info.param.name); });

// Without the progress entry point the row only says that the report is on its way.
TEST_F(SendingTest, aPluginWithoutProgressGetsABusyBarAndNoCancel) {
  PluginGate gate(tmp_);
  SendReportRecord record =
      RecordBuilder().ReportPath(tmp_.Join("r.zip")).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ZINScript::RunFor(50);
  EXPECT_EQ(ZINScript::Inspect("SendStatus").title, u"Sending the report...");
  EXPECT_TRUE(ZINScript::Inspect("SendProgress").visible);
  EXPECT_EQ(ZINScript::Inspect("SendProgress").progressTotal, 0u);
  EXPECT_FALSE(ZINScript::Inspect("SendCancel").exists);
  gate.Pass();
  ASSERT_TRUE(WaitDestroyed());
}

// Cancel stops the transfer, and the dialog finishes as after a failed send: the archive stays,
// no "sent" line, the choice is remembered as a send.
TEST_F(SendingTest, cancelStopsTheSendAndTheDialogFinishesAsAFailedSend) {
  PluginGate gate(tmp_);  // the plug-in waits after its first step
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record = RecordBuilder().ReportPath(archive).CommPlugin(kProgressPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(ZINScript::RunUntil(
      [&] { return ZINScript::Inspect("SendProgress").progressTotal != 0; }, kEventWaitMs));
  ASSERT_TRUE(ZINScript::Press("SendCancel"));
  EXPECT_FALSE(ZINScript::Inspect("SendCancel").sensitive);
  gate.Pass(20);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(Answers(CallsOf("progress-stop")), std::vector<int>{1});
  EXPECT_TRUE(FileLines().empty());
  EXPECT_TRUE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
}

}  // namespace
