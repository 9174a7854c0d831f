// SPDX-License-Identifier: MIT
// The notifications' fixtures, shared by the portable tests and the Qt backend's: a dialog with
// two push buttons, and the same dialog armed for the key guard.
#pragma once

#include "ToolkitTestFixture.h"
#include "ZINFramework/ZINDlgPushButton.h"

// The dialog with the push buttons "No" and "Yes", side by side in that order.
class ToolkitNotificationsTest : public ToolkitDialogTest {
 protected:
  void SetUp() override {
    ToolkitDialogTest::SetUp();
    yes_ = new ZINDlgPushButton(dialog_.get(), "Yes", 0);
    no_ = new ZINDlgPushButton(dialog_.get(), "No", 0);
    yes_->SetGridConstraints(0, 1, 1, 1, 30);
    no_->SetGridConstraints(0, 0, 1, 1, 30);
  }

  ZINDlgPushButton* yes_ = nullptr;
  ZINDlgPushButton* no_ = nullptr;
};

class ToolkitKeyGuardTest : public ToolkitNotificationsTest {
 protected:
  // The window's close goes to OnFirst and No (the default button) to OnSecond; then the dialog
  // is shown, which starts the guard.
  void Arm() {
    dialog_->AddAnalyseNotificationCB(dialog_.get(), dialog_->GetWindCloseNotification(),
                                      &RecordingDialog::OnFirst, nullptr);
    dialog_->AddAnalyseNotificationCB(no_, no_->GetPushBActivateNotification(),
                                      &RecordingDialog::OnSecond, nullptr);
    no_->SetDefault(true);
    dialog_->SetVisibility(ZINDlg::kShown);
  }
  void PressDecisionKeys() {
    ZINScript::KeyPress(kDialog, ZINScript::kEscape);
    ZINScript::KeyPress(kDialog, ZINScript::kReturn);
    ZINScript::KeyPress("No", ZINScript::kSpace);
    ZINScript::KeyPress("No", ZINScript::kEnter);
  }
};
