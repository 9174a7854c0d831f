// Sending off the interface thread: the dialog keeps handling events while the communication
// plug-in works, and what follows the call comes in the specified order once it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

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
  ScopedEnv delay("QRVSYS_RECORDING_DELAY_MS", "800");
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK"));
  SendReportRecord record =
      RecordBuilder().ReportPath(archive).CommPlugin(kRecordingPlugin).ServerUrl(kServer).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  // The press has returned while the plug-in is still at work.
  std::atomic<bool> ticked{false};
  ZINScript::Post(50, [&ticked] { ticked = true; });
  ASSERT_TRUE(ZINScript::RunUntil([&] { return ticked.load(); }, 700));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return CallsOf("com").size() == 1u; }, 700));
  EXPECT_FALSE(Destroyed());
  EXPECT_FALSE(ZINScript::Inspect("SendReportNO").sensitive);
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
  EXPECT_EQ(record.status, 2u);
  EXPECT_TRUE(FileLines().empty());
  EXPECT_EQ(DestructionRequests(), 0);

  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(FileLines(), (std::vector<std::string>{
                             "File '" + archive + "' successfully sent (URL:'" + kServer + "')",
                             "File '" + archive + "' successfully erased from disk"}));
  EXPECT_FALSE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
}

// The countdown goes on while the plug-in works; its timeout then finds the decision taken.
TEST_F(SendingTest, aTimeoutDuringTheSendTakesNoSecondDecision) {
  ScopedEnv delay("QRVSYS_RECORDING_DELAY_MS", "700");
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Crash(true)
                                .ReportPath(tmp_.Join("r.zip"))
                                .CommPlugin(kRecordingPlugin)
                                .Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Toggle("DoNotAskAgain"));
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  // A detailed record counts five steps of 20 ms: the timeout comes long before the plug-in ends.
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_EQ(CallsOf("analysis").size(), 1u);
  EXPECT_EQ(DestructionRequests(), 1);
  // The remembered choice is the send, not the timeout's Do Not Send.
  EXPECT_NE(ReadFile(tmp_.Join("QRVSysIRSendReportNoAsk")).find("70.014.YES"), std::string::npos);
}

// A plug-in without the progress entry point cannot be stopped: a close waits for it, then the
// dialog finishes as after any send.
TEST_F(SendingTest, aCloseDuringASendWaitsForThePluginThenFinishes) {
  ScopedEnv delay("QRVSYS_RECORDING_DELAY_MS", "400");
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
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_FALSE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
}

}  // namespace
