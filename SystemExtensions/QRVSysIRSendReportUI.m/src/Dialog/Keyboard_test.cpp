// The dialog from the keyboard: Enter takes the default button's action, Escape closes the window,
// and nothing typed in the first second after the dialog appeared decides anything (a keystroke
// meant for the crashed application must not send a report).
#include <gtest/gtest.h>

#include "DialogTestFixture.h"

namespace {

TEST_F(DialogTest, enterTakesTheDefaultButtonsAction) {
  SetCountdownStep(std::chrono::milliseconds(1000));
  SendReportRecord record = RecordBuilder().CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::KeyPress(kDialogName, Key::kReturn));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty()) << "Do Not Send is the default";
  EXPECT_EQ(record.status, 4u);
}

TEST_F(DialogTest, enterWithARememberedSendSends) {
  SetCountdownStep(std::chrono::milliseconds(1000));
  PlantRememberedSend();
  SendReportRecord record =
      RecordBuilder().ReportPath(tmp_.Join("r.zip")).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::KeyPress(kDialogName, Key::kReturn));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
}

TEST_F(DialogTest, escapeClosesTheWindowAndDeclines) {
  SetCountdownStep(std::chrono::milliseconds(1000));
  SendReportRecord record = RecordBuilder().CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::KeyPress(kDialogName, Key::kEscape));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty());
  EXPECT_EQ(record.status, 4u);
}

TEST_F(DialogTest, keysInTheFirstSecondDecideNothing) {
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", "1000");
  SetCountdownStep(std::chrono::milliseconds(1000));
  SendReportRecord record = RecordBuilder().CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  for (int key : {Key::kReturn, Key::kEnter, Key::kSpace, Key::kEscape}) {
    ZINScript::KeyPress(kDialogName, key);
    ZINScript::KeyPress("SendReportNO", key);
    ZINScript::KeyPress("SendReportYES", key);
  }
  ZINScript::RunFor(50);
  EXPECT_FALSE(Destroyed());
  EXPECT_EQ(record.status, 2u);
  // After the guard the keyboard works again.
  ZINScript::RunFor(1000);
  ASSERT_TRUE(ZINScript::KeyPress(kDialogName, Key::kReturn));
  EXPECT_TRUE(WaitDestroyed());
}

}  // namespace
