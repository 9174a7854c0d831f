// SPDX-License-Identifier: MIT
// Notifications through the toolkit's real paths: a button's click, the window's close (title bar
// and Escape), Enter on the focused or the default button, both ways of registering, the walk up to
// the fathers, and the keys ignored right after the dialog appeared.

#include <memory>

#include "ZINCommandTestFixture.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "ZINFramework/ZINThrMessageQueue.h"

namespace {

TEST_F(ToolkitNotificationsTest, closingTheWindowNotifiesAndLeavesTheDecisionToTheDialog) {
  dialog_->AddAnalyseNotificationCB(dialog_.get(), dialog_->GetWindCloseNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  dialog_->SetVisibility(ZINDlg::kShown);
  struct Case {
    const char* name;
    std::function<bool()> close;
  };
  const Case cases[] = {
      {"title_bar", [] { return ZINScript::Close(kDialog); }},
      {"escape_key", [] { return ZINScript::KeyPress(kDialog, ZINScript::kEscape); }},
      {"escape_on_a_button", [] { return ZINScript::KeyPress("No", ZINScript::kEscape); }},
      {"act_close", [] { return ZINScript::Act("close"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_->calls.clear();
    ASSERT_TRUE(c.close());
    ASSERT_EQ(dialog_->calls.size(), 1u);
    EXPECT_EQ(dialog_->calls[0].sender, dialog_.get());
    EXPECT_EQ(dialog_->calls[0].notification, dialog_->GetWindCloseNotification());
    EXPECT_TRUE(ZINScript::Inspect(kDialog).visible) << "the window stays until the dialog decides";
  }
}

// Enter presses the push button it is typed into (the focused one), as Qt's and Windows' own
// dialogs do; typed anywhere else it presses the default button. Space presses the button it is
// typed into.
TEST_F(ToolkitNotificationsTest, enterPressesTheFocusedPushButtonElseTheDefaultOne) {
  auto* check = new ZINDlgCheckButton(dialog_.get(), "Check", 0);
  auto* editor = new ZINDlgEditor(dialog_.get(), "Editor", 0x4000000);
  check->SetGridConstraints(1, 0, 1, 1, 30);
  editor->SetGridConstraints(1, 1, 1, 1, 30);
  dialog_->AddAnalyseNotificationCB(yes_, yes_->GetPushBActivateNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  dialog_->AddAnalyseNotificationCB(no_, no_->GetPushBActivateNotification(),
                                    &RecordingDialog::OnSecond, nullptr);
  dialog_->SetVisibility(ZINDlg::kShown);
  ASSERT_TRUE(ZINScript::KeyPress(kDialog, ZINScript::kReturn));
  EXPECT_TRUE(dialog_->calls.empty()) << "no default button yet";

  ASSERT_EQ(no_->SetDefault(true), 0);
  EXPECT_TRUE(ZINScript::Inspect("No").isDefault);
  struct Case {
    const char* name;
    const char* typedInto;
    int key;
    ZINDlgPushButton* pressed;
  };
  const Case cases[] = {
      {"return_in_the_window", kDialog, ZINScript::kReturn, no_},
      {"keypad_enter_in_the_window", kDialog, ZINScript::kEnter, no_},
      {"return_on_the_default_button", "No", ZINScript::kReturn, no_},
      {"return_on_another_button", "Yes", ZINScript::kReturn, yes_},
      {"keypad_enter_on_another_button", "Yes", ZINScript::kEnter, yes_},
      {"space_on_another_button", "Yes", ZINScript::kSpace, yes_},
      {"return_on_a_check_button", "Check", ZINScript::kReturn, no_},
      {"return_in_an_editor", "Editor", ZINScript::kReturn, no_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_->calls.clear();
    ASSERT_TRUE(ZINScript::KeyPress(c.typedInto, c.key));
    ASSERT_EQ(dialog_->calls.size(), 1u);
    EXPECT_EQ(dialog_->calls[0].sender, c.pressed);
  }
  EXPECT_TRUE(ZINScript::Inspect("No").isDefault) << "the focus alone makes no button the default";
  EXPECT_FALSE(ZINScript::Inspect("Yes").isDefault);

  ASSERT_EQ(no_->SetDefault(false), 0);
  EXPECT_FALSE(ZINScript::Inspect("No").isDefault);
  dialog_->calls.clear();
  ASSERT_TRUE(ZINScript::KeyPress(kDialog, ZINScript::kReturn));
  ASSERT_TRUE(ZINScript::KeyPress("Check", ZINScript::kReturn));
  EXPECT_TRUE(dialog_->calls.empty()) << "no default button any more";
  ASSERT_TRUE(ZINScript::KeyPress("Yes", ZINScript::kReturn));
  ASSERT_EQ(dialog_->calls.size(), 1u);
  EXPECT_EQ(dialog_->calls[0].sender, yes_);
}

TEST_F(ToolkitNotificationsTest, classNameRegistrationMatchesAnySenderOrTheGivenOne) {
  dialog_->AddAnalyseNotificationCB(nullptr, ZINMsgQSingleMsgNotif::ClassName(),
                                    &RecordingDialog::OnFirst, nullptr);
  dialog_->AddAnalyseNotificationCB(yes_, ZINMsgQSingleMsgNotif::ClassName(),
                                    &RecordingDialog::OnSecond, nullptr);
  EXPECT_EQ(dialog_->AddAnalyseNotificationCB(nullptr, static_cast<const char*>(nullptr),
                                              &RecordingDialog::OnFirst, nullptr),
            -1);
  ZINMsgQSingleMsgNotif fromYes{ZINThrMessage_var()};
  yes_->SendNotification(&fromYes);
  ASSERT_EQ(dialog_->calls.size(), 2u) << "both registrations match a notification from Yes";
  EXPECT_EQ(dialog_->calls[0].tag, "first");
  EXPECT_EQ(dialog_->calls[1].tag, "second");
  EXPECT_EQ(dialog_->calls[0].sender, yes_);

  dialog_->calls.clear();
  ZINMsgQSingleMsgNotif fromNo{ZINThrMessage_var()};
  no_->SendNotification(&fromNo);
  ASSERT_EQ(dialog_->calls.size(), 1u) << "the sender-bound one ignores No";
  EXPECT_EQ(dialog_->calls[0].tag, "first");

  dialog_->calls.clear();
  ZINNotification other("SomeOtherNotif");
  yes_->SendNotification(&other);
  EXPECT_TRUE(dialog_->calls.empty()) << "another class name";
}

TEST_F(ToolkitNotificationsTest, pointerRegistrationMatchesOnlyThatNotificationAndSender) {
  dialog_->AddAnalyseNotificationCB(yes_, yes_->GetPushBActivateNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  // The same notification object from another sender, another notification from the sender.
  no_->SendNotification(yes_->GetPushBActivateNotification());
  yes_->SendNotification(no_->GetPushBActivateNotification());
  EXPECT_TRUE(dialog_->calls.empty());
  // A null sender in the registration takes any sender.
  dialog_->AddAnalyseNotificationCB(nullptr, yes_->GetPushBActivateNotification(),
                                    &RecordingDialog::OnSecond, nullptr);
  no_->SendNotification(yes_->GetPushBActivateNotification());
  ASSERT_EQ(dialog_->calls.size(), 1u);
  EXPECT_EQ(dialog_->calls[0].tag, "second");
}

// A widget with callbacks of its own, to see the order of the walk.
class RecordingLabel : public ZINDlgLabel {
 public:
  RecordingLabel(ZINDialog* parent, std::vector<std::string>* order)
      : ZINDlgLabel(parent, "Label", 0), order_(order) {}
  void OnProbe(ZINCommand*, ZINNotification*, void*) { order_->push_back("label"); }

 private:
  std::vector<std::string>* order_;
};

TEST_F(ToolkitNotificationsTest, notificationsWalkFromTheSenderUpThroughItsFathers) {
  std::vector<std::string> order;
  auto* label = new RecordingLabel(dialog_.get(), &order);
  label->AddAnalyseNotificationCB(nullptr, "Probe", &RecordingLabel::OnProbe, nullptr);
  dialog_->whileHandling = [&order](const HandlerCall&) { order.push_back("dialog"); };
  dialog_->AddAnalyseNotificationCB(nullptr, "Probe", &RecordingDialog::OnFirst, nullptr);
  ZINNotification probe("Probe");
  label->SendNotification(&probe);
  EXPECT_EQ(order, (std::vector<std::string>{"label", "dialog"}));
  ASSERT_EQ(dialog_->calls.size(), 1u);
  EXPECT_EQ(dialog_->calls[0].sender, label);
  // Sent from the dialog: the dialog is the top, and its child hears nothing.
  order.clear();
  dialog_->SendNotification(&probe);
  EXPECT_EQ(order, std::vector<std::string>{"dialog"});
  EXPECT_EQ(dialog_->calls.back().sender, dialog_.get());
  EXPECT_EQ(dialog_->GetFatherCommand(), nullptr);
  dialog_->SendNotification(nullptr);
  EXPECT_EQ(dialog_->calls.size(), 2u);
}

TEST_F(ToolkitNotificationsTest, aRegistrationMadeByACallbackStartsWithTheNextNotification) {
  ZINNotification probe("Probe");
  bool added = false;
  dialog_->whileHandling = [&](const HandlerCall&) {
    if (!added) {
      added = true;
      // Several, so that the stored registrations move while the first one runs.
      for (int i = 0; i < 16; ++i) {
        dialog_->AddAnalyseNotificationCB(nullptr, "Probe", &RecordingDialog::OnSecond, nullptr);
      }
    }
  };
  dialog_->AddAnalyseNotificationCB(nullptr, "Probe", &RecordingDialog::OnFirst, nullptr);
  dialog_->SendNotification(&probe);
  ASSERT_EQ(dialog_->calls.size(), 1u);
  dialog_->SendNotification(&probe);
  EXPECT_EQ(dialog_->calls.size(), 1u + 1u + 16u);
}

TEST_F(ToolkitNotificationsTest, aCommandIsAnalysingOnlyWhileItsCallbackRuns) {
  bool analysingInside = false;
  dialog_->whileHandling = [&](const HandlerCall&) { analysingInside = dialog_->IsAnalysing(); };
  dialog_->AddAnalyseNotificationCB(yes_, yes_->GetPushBActivateNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  EXPECT_FALSE(dialog_->IsAnalysing());
  ASSERT_TRUE(ZINScript::Press("Yes"));
  EXPECT_TRUE(analysingInside);
  EXPECT_FALSE(dialog_->IsAnalysing());
  EXPECT_FALSE(yes_->IsAnalysing()) << "the sender runs no callback of its own";
}

TEST_F(ToolkitKeyGuardTest, decisionKeysRightAfterTheDialogAppearedDoNothingThenWork) {
  constexpr int kGuardMs = 300;
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", std::to_string(kGuardMs));
  dialog_.reset(new RecordingDialog(kDialog));
  no_ = new ZINDlgPushButton(dialog_.get(), "No", 0);
  new ZINDlgPushButton(dialog_.get(), "Yes", 0);
  Arm();
  PressDecisionKeys();
  EXPECT_TRUE(dialog_->calls.empty()) << "within the guard";
  ZINScript::Close(kDialog);
  EXPECT_EQ(dialog_->calls.size(), 1u) << "the title bar's close is no key";

  ZINScript::RunFor(kGuardMs + 50);
  dialog_->calls.clear();
  PressDecisionKeys();
  ASSERT_EQ(dialog_->calls.size(), 4u);
  EXPECT_EQ(dialog_->calls[0].tag, "first");   // Escape: the window's close
  EXPECT_EQ(dialog_->calls[1].tag, "second");  // Return: the default button
  EXPECT_EQ(dialog_->calls[2].tag, "second");  // Space on the button
  EXPECT_EQ(dialog_->calls[3].tag, "second");  // keypad Enter on the button
}

TEST_F(ToolkitKeyGuardTest, theGuardLastsASecondByDefault) {
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", std::nullopt);
  dialog_.reset(new RecordingDialog(kDialog));
  no_ = new ZINDlgPushButton(dialog_.get(), "No", 0);
  new ZINDlgPushButton(dialog_.get(), "Yes", 0);
  Arm();
  ZINScript::RunFor(200);
  PressDecisionKeys();
  EXPECT_TRUE(dialog_->calls.empty());
}

}  // namespace
