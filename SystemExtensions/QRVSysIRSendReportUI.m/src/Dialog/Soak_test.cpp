// SPDX-License-Identifier: MIT
// Many lifecycles in one process: every way of ending the dialog in turn, and decisions at random
// instants of the count. Run under the sanitizer builds, these show that nothing leaks, races or
// outlives its dialog.
#include <gtest/gtest.h>

#include <random>

#include "DialogTestFixture.h"
#include "ProcessMemory.h"

namespace {

class SoakTest : public DialogTest {
 protected:
  // One lifecycle ended by `path`; gives whether the dialog went.
  bool Lifecycle(int path, SendReportRecord& record) {
    events_.clear();
    countdownCancelled.store(0);
    record.status = 2;
    Open(&record);
    switch (path) {
      case 0:
        ZINScript::Press("SendReportYES");
        break;
      case 1:
        ZINScript::Press("SendReportNO");
        break;
      case 2:
        ZINScript::Close(kDialogName);
        break;
      case 3:
        break;  // the countdown's timeout
      case 4:
        ZINScript::Post(0, [] { ZINScript::Press("PrivacyPolicy"); });
        ZINScript::Post(5, [] {
          ZINScript::Dismiss("DoPrivacyPolicyMessage");
          ZINScript::Press("SendReportNO");
        });
        break;
      case 5:
        ZINScript::Press("PreviewContent");
        ZINScript::Press("SendReportNO");
        break;
    }
    return WaitDestroyed() && record.status == 4;
  }
};

TEST_F(SoakTest, everyWayOfEndingTheDialogInTurnLeavesNothingBehind) {
  SetCountdownStep(std::chrono::milliseconds(1));
  const std::string archive = tmp_.Join("report.zip");
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Crash(true)
                                .ReportPath(archive)
                                .CommPlugin(kRecordingPlugin)
                                .Build();
  ScopedEnv noRecording("QRVSYS_RECORDING_FILE", std::nullopt);
  constexpr int kWarmUp = 60;
  constexpr int kLifecycles = 1000;
  const int liveBefore = ZINScript::LiveObjectCount();
  long residentBefore = 0;
  for (int i = 0; i < kWarmUp + kLifecycles; ++i) {
    if (i == kWarmUp)
      residentBefore = ResidentKiB();
    ASSERT_TRUE(Lifecycle(i % 6, record)) << "lifecycle " << i << " by path " << i % 6;
  }
  // Everything the dialogs made went with them.
  EXPECT_EQ(ZINScript::LiveObjectCount(), liveBefore);
  EXPECT_EQ(CountEntries(tmp_.path()), 0u) << "a preview directory or a file was left behind";
  // Sanitizer runtimes keep freed memory in quarantine and shadow; there the leak checker speaks.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const long growthKiB = ResidentKiB() - residentBefore;
  EXPECT_LT(growthKiB, 1024) << "resident memory grew by " << growthKiB << " KiB";
#else
  (void)residentBefore;
#endif
}

TEST_F(SoakTest, decisionsAtRandomInstantsOfTheCount) {
  SetCountdownStep(std::chrono::milliseconds(10));
  SendReportRecord record = RecordBuilder().Detailed(true).CommPlugin(kRecordingPlugin).Build();
  ScopedEnv noRecording("QRVSYS_RECORDING_FILE", std::nullopt);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> instant(0, 90);  // the count lasts 70 ms
  for (int i = 0; i < 200; ++i) {
    events_.clear();
    countdownCancelled.store(0);
    record.status = 2;
    Open(&record);
    ZINScript::RunFor(instant(random));
    if (!Destroyed()) {
      ZINScript::Press(i % 2 == 0 ? "SendReportYES" : "SendReportNO");
    }
    ASSERT_TRUE(WaitDestroyed()) << "lifecycle " << i;
    EXPECT_EQ(record.status, 4u);
    EXPECT_EQ(DestructionRequests(), 1) << "lifecycle " << i;
  }
}

}  // namespace
