// SPDX-License-Identifier: MIT
// The dialog's fixtures, shared by the portable tests and each backend's: every kind of widget,
// push buttons placed out of their grid order, a grab of a shown dialog, and the delayed
// destruction's dialog.
#pragma once

#include <string>

#include "ToolkitEvents.h"
#include "ToolkitTestFixture.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgProgressBar.h"
#include "ZINFramework/ZINDlgPushButton.h"

// Every kind of widget, under the name a test gives it.
struct WidgetKind {
  const char* name;
  ZINDialog* (*make)(ZINDialog* parent, const char* name);
};
inline const WidgetKind kWidgetKinds[] = {
    {"Label", [](ZINDialog* p, const char* n) -> ZINDialog* { return new ZINDlgLabel(p, n, 0); }},
    {"MultiLineEditor",
     [](ZINDialog* p, const char* n) -> ZINDialog* { return new ZINDlgEditor(p, n, 0xc080000); }},
    {"SingleLineEditor",
     [](ZINDialog* p, const char* n) -> ZINDialog* { return new ZINDlgEditor(p, n, 0x4000000); }},
    {"Check",
     [](ZINDialog* p, const char* n) -> ZINDialog* { return new ZINDlgCheckButton(p, n, 0); }},
    {"Button",
     [](ZINDialog* p, const char* n) -> ZINDialog* { return new ZINDlgPushButton(p, n, 0); }},
    {"Bar",
     [](ZINDialog* p, const char* n) -> ZINDialog* { return new ZINDlgProgressBar(p, n, 0); }},
};

// Makes in `parent` the widget of the kind that `name` names in kWidgetKinds.
inline ZINDialog* MakeWidget(ZINDialog* parent, const char* name) {
  for (const WidgetKind& kind : kWidgetKinds) {
    if (std::string(kind.name) == name) {
      return kind.make(parent, name);
    }
  }
  ADD_FAILURE() << "no widget kind is named " << name;
  return nullptr;
}

// Push buttons made out of their grid order on purpose: the tab order goes by the grid.
struct GridPlace {
  const char* name;
  int row, column;
};
inline constexpr GridPlace kButtonsOutOfGridOrder[] = {
    {"C", 1, 1}, {"A", 0, 0}, {"D", 2, 0}, {"B", 1, 0}, {"Top2", 0, 3}};
// Their names by row, then column.
inline constexpr const char* kButtonsInGridOrder[] = {"A", "Top2", "B", "C", "D"};

inline void PlaceButtonsOutOfGridOrder(ZINDialog* dialog) {
  for (const GridPlace& p : kButtonsOutOfGridOrder) {
    auto* button = new ZINDlgPushButton(dialog, p.name, 0);
    EXPECT_EQ(button->SetGridConstraints(p.row, p.column, 1, 1, ZINDlg::kFill), 0) << p.name;
  }
}

// Shows `dialog` with a label in it and grabs it into the PNG file `file`.
inline bool GrabShownDialog(ZINDialog* dialog, const std::string& file) {
  auto* label = new ZINDlgLabel(dialog, "Label", 0);
  label->SetTitle(ZINUnicodeString("Something to see"));
  label->SetGridConstraints(0, 0, 1, 1, ZINDlg::kFill);
  dialog->SetVisibility(ZINDlg::kShown);
  return ZINScript::GrabPng(dialog->GetName(), file.c_str());
}

// A dialog that counts its destruction, with a push button whose press goes to OnFirst. The test
// may delete the dialog or have it deleted; whatever is left goes after the test.
class ToolkitDestructionTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    dialog_ = new RecordingDialog(kDialog, &destructions_);
    button_ = new ZINDlgPushButton(dialog_, "Button", 0);
    dialog_->AddAnalyseNotificationCB(button_, button_->GetPushBActivateNotification(),
                                      &RecordingDialog::OnFirst, nullptr);
  }
  void TearDown() override {
    if (destructions_ == 0) {
      delete dialog_;
    }
    ToolkitTest::TearDown();
  }

  bool WaitDestroyed() {
    return ZINScript::RunUntil([this] { return destructions_ > 0; }, kEventWaitMs);
  }

  int destructions_ = 0;
  RecordingDialog* dialog_ = nullptr;
  ZINDlgPushButton* button_ = nullptr;
};
