// SPDX-License-Identifier: MIT
// The dialog under faults from outside: a timeout late behind a press, a temporary directory that
// vanishes, an archive deleted before it is sent, and records that break every rule of their
// layout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "DialogTestFixture.h"

namespace {

// The count runs out while the interface thread is held, so its timeout is queued behind the
// user's press of Send Report; once the press has decided, that timeout must not decide again.
TEST_F(DialogTest, timeoutQueuedBeforeAPressDoesNotDecideAgain) {
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Crash(true)
                                .ReportPath(tmp_.Join("r.zip"))
                                .CommPlugin(kRecordingPlugin)
                                .Build();
  auto* dialog = Open(&record);
  ASSERT_TRUE(ZINScript::Toggle("DoNotAskAgain"));
  bool expiredWhileHeld = false;
  ZINScript::Post(0, [&] {
    // The counting thread ends right after it has posted its timeout (7 steps of 20 ms).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (QRVSysWatchDogSendReportCmdTestAccess::CountdownRunning(dialog) &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
    expiredWhileHeld = !QRVSysWatchDogSendReportCmdTestAccess::CountdownRunning(dialog);
    ZINScript::Press("SendReportYES");
  });
  ASSERT_TRUE(WaitDestroyed());
  ZINScript::RunFor(100);
  EXPECT_TRUE(expiredWhileHeld);
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_EQ(CallsOf("analysis").size(), 1u) << "the analysis ran once";
  EXPECT_EQ(DestructionRequests(), 1);
  EXPECT_EQ(record.status, 4u);
  // The choice saved is the send, not a decline taken by the late timeout.
  EXPECT_NE(ReadFile(tmp_.Join("QRVSysIRSendReportNoAsk")).find("70.014.YES"), std::string::npos);
}

TEST_F(DialogTest, temporaryDirectoryRemovedWhileTheDialogIsUp) {
  const std::string gone = tmp_.Join("vanishing");
  std::filesystem::create_directory(gone);
  ScopedEnv tmpdir("TMPDIR", gone);
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "not a zip"));
  SendReportRecord record =
      RecordBuilder().ReportPath(archive).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  std::filesystem::remove_all(gone);
  ASSERT_TRUE(ZINScript::Toggle("DoNotAskAgain"));
  ASSERT_TRUE(ZINScript::Press("PreviewContent"));  // no workspace can be made: nothing opens
  // An unpacking runs on a worker: the button is active again once it has ended.
  EXPECT_TRUE(ZINScript::RunUntil([] { return ZINScript::Inspect("PreviewContent").sensitive; },
                                  kEventWaitMs));
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));  // the choice cannot be saved: silently skipped
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
  EXPECT_FALSE(PathExists(gone)) << "nothing recreated the directory";
  EXPECT_TRUE(PathExists(archive));
}

TEST_F(DialogTest, archiveDeletedBeforeSendIsNotReportedAsErased) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "zip"));
  SendReportRecord record =
      RecordBuilder().ReportPath(archive).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_EQ(std::remove(archive.c_str()), 0);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_TRUE(trace_.Contains("successfully sent"));
  EXPECT_FALSE(trace_.Contains("successfully erased")) << "an erase that did not happen";
  EXPECT_EQ(record.status, 4u);
}

// Hostile records: every byte 0xFF (no terminator anywhere, invalid UTF-8, status 0xFFFFFFFF),
// and no terminator in any field with plausible text.
TEST_F(DialogTest, hostileRecordsBuildADialogThatDecidesAndKeepsTheirStatus) {
  struct Case {
    const char* name;
    unsigned char fill;
    std::uint32_t status;
  };
  for (const Case& c : {Case{"all_ff", 0xFF, 0xFFFFFFFFu}, Case{"all_a", 'a', 0x61616161u},
                        Case{"all_slash", '/', 0x2F2F2F2Fu}}) {
    SCOPED_TRACE(c.name);
    events_.clear();
    countdownCancelled.store(0);
    SendReportRecord record;
    std::memset(&record, c.fill, sizeof record);
    Open(&record);
    EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive) << "no such plug-in library";
    EXPECT_EQ(ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor").title.size(), 63u);
    ASSERT_TRUE(ZINScript::Press("PreviewContent"));
    ASSERT_TRUE(ZINScript::Press("SendReportNO"));
    ASSERT_TRUE(WaitDestroyed());
    EXPECT_EQ(record.status, c.status);
    SendReportRecord untouched;
    std::memset(&untouched, c.fill, sizeof untouched);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << "the dialog wrote its record";
  }
}

}  // namespace
