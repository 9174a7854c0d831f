// SPDX-License-Identifier: MIT
// Notifications through the real Qt paths: a button's click, the window's close (title bar and
// Escape), Enter on the default button, both ways of registering, the walk up to the fathers,
// and the keys ignored right after the dialog appeared.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "ToolkitTestFixture_qt.h"
#include "ZINCommandTestFixture.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgPushButton.h"

namespace {

class ToolkitNotificationsQtTest : public ToolkitNotificationsTest {};

TEST_F(ToolkitNotificationsQtTest, aClickReachesTheCallbackRegisteredForThatButton) {
  int data = 0;
  dialog_->AddAnalyseNotificationCB(yes_, yes_->GetPushBActivateNotification(),
                                    &RecordingDialog::OnFirst, &data);
  dialog_->AddAnalyseNotificationCB(no_, no_->GetPushBActivateNotification(),
                                    &RecordingDialog::OnSecond, nullptr);
  ASSERT_TRUE(ZINScript::Press("Yes"));
  ASSERT_EQ(dialog_->calls.size(), 1u);
  EXPECT_EQ(dialog_->calls[0].tag, "first");
  EXPECT_EQ(dialog_->calls[0].sender, yes_);
  EXPECT_EQ(dialog_->calls[0].notification, yes_->GetPushBActivateNotification());
  EXPECT_EQ(dialog_->calls[0].data, &data);
  // The Qt button's own signal takes the same way.
  QtChild<QPushButton>(kDialog, "No")->click();
  ASSERT_EQ(dialog_->calls.size(), 2u);
  EXPECT_EQ(dialog_->calls[1].tag, "second");
  EXPECT_EQ(dialog_->calls[1].sender, no_);
}

// Qt's own reject (what Escape calls) becomes the close notification too, and the window stays.
TEST_F(ToolkitNotificationsQtTest, qtRejectNotifiesTheCloseAndLeavesTheDecisionToTheDialog) {
  dialog_->AddAnalyseNotificationCB(dialog_.get(), dialog_->GetWindCloseNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  dialog_->SetVisibility(ZINDlg::kShown);
  QtDialogNamed(kDialog)->reject();
  ASSERT_EQ(dialog_->calls.size(), 1u);
  EXPECT_EQ(dialog_->calls[0].notification, dialog_->GetWindCloseNotification());
  EXPECT_TRUE(QtDialogNamed(kDialog)->isVisible());
}

TEST_F(ToolkitNotificationsQtTest, aGreyedButtonSendsNothing) {
  dialog_->AddAnalyseNotificationCB(yes_, yes_->GetPushBActivateNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  yes_->SetSensitivity(ZINDlg::kInsensitive);
  EXPECT_FALSE(ZINScript::Press("Yes"));
  QtChild<QPushButton>(kDialog, "Yes")->click();
  EXPECT_TRUE(dialog_->calls.empty());
}

class ToolkitKeyGuardQtTest : public ToolkitKeyGuardTest {};

TEST_F(ToolkitKeyGuardQtTest, otherKeysPassDuringTheGuard) {
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", "60000");
  dialog_.reset(new RecordingDialog(kDialog));
  no_ = new ZINDlgPushButton(dialog_.get(), "No", 0);
  auto* editor = new ZINDlgEditor(dialog_.get(), "Editor", 0x4000000);
  editor->SetText(ZINUnicodeString("abc"), 0);
  Arm();
  // Navigation keys still reach the widgets: End moves the editor's cursor.
  auto* line = QtChild<QLineEdit>(kDialog, "Editor");
  line->setCursorPosition(0);
  ASSERT_TRUE(ZINScript::KeyPress("Editor", ZINScript::kEnd));
  EXPECT_EQ(line->cursorPosition(), 3);
  ZINScript::KeyPress("No", ZINScript::kSpace);
  EXPECT_TRUE(dialog_->calls.empty());
}

}  // namespace
