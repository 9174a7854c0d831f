// SPDX-License-Identifier: MIT
// The person's own words in a vendor's dialog: what they were doing when the problem happened,
// and an address to contact them at. Both are sent with the report, and only with Send Report;
// neither is ever traced.
#include <string>

#include "Countdown.h"
#include "DialogTexts.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "ZINFramework/ZINDlgLabel.h"

namespace {

constexpr std::uint64_t kPlainStyle = 0;
constexpr std::uint64_t kCommentEditorStyle = ZINDlgEditor::kEditable | ZINDlgEditor::kMultiLine;
constexpr std::uint64_t kEmailEditorStyle = ZINDlgEditor::kEditable;
// As wide as the description above them, which spans the same columns.
constexpr int kEditorWidth = 36;
constexpr int kCommentLines = 3;
// The labels wrap at this width in column 0, beside their editors.
constexpr int kLabelWidth = 22;
constexpr std::size_t kCommentMostCodePoints = 4000;
// The longest address a mail system takes (RFC 5321's path less its brackets).
constexpr std::size_t kEmailMostBytes = 254;

bool IsSpace(char16_t unit) {
  return unit <= 0x20 || unit == 0x7f || unit == 0xa0;
}

}  // namespace

// "local@domain": something before a single '@', something after it, and no white space. Only to
// tell the person; what they typed is sent as they typed it.
bool QRVSysWatchDogSendReportCmd::LooksLikeEmailAddress(const std::u16string& address) {
  const std::size_t at = address.find(u'@');
  if (at == std::u16string::npos || at == 0 || at + 1 >= address.size() ||
      address.find(u'@', at + 1) != std::u16string::npos) {
    return false;
  }
  for (const char16_t unit : address) {
    if (IsSpace(unit)) {
      return false;
    }
  }
  return true;
}

bool QRVSysWatchDogSendReportCmd::MakeCommentRows(std::int16_t& row) {
  if (vendor == nullptr) {
    return true;
  }
  if (vendor->comment) {
    auto* label =
        new ZINDlgLabel(this, ZINString("QRVSysWatchDogSendReportCmdCommentLabel"), kPlainStyle);
    if (label == nullptr) {
      return false;
    }
    titleText = Text(kCommentLabel);
    label->SetTitle(titleText);
    label->SetWrapWidth(kLabelWidth);
    label->SetGridConstraints(row, 0, 1, 1, ZINDlg::kStickLeft);
    commentEditor = new ZINDlgEditor(this, ZINString("CommentEditor"), kCommentEditorStyle);
    if (commentEditor == nullptr) {
      return false;
    }
    commentEditor->SetVisibleTextWidth(kEditorWidth);
    commentEditor->SetVisibleTextHeight(kCommentLines);
    commentEditor->SetTextLimit(kCommentMostCodePoints, ZINDlgEditor::Measure::kCodePoints);
    commentEditor->SetGridConstraints(row, 1, 3, 1, ZINDlg::kFill);
    AddAnalyseNotificationCB(commentEditor, commentEditor->GetTextChangeNotification(),
                             &QRVSysWatchDogSendReportCmd::OnPersonTyped, nullptr);
    ++row;
  }
  if (vendor->email) {
    emailLabel =
        new ZINDlgLabel(this, ZINString("QRVSysWatchDogSendReportCmdEmailLabel"), kPlainStyle);
    if (emailLabel == nullptr) {
      return false;
    }
    titleText = Text(kEmailLabel);
    emailLabel->SetTitle(titleText);
    emailLabel->SetWrapWidth(kLabelWidth);
    emailLabel->SetGridConstraints(row, 0, 1, 1, ZINDlg::kStickLeft);
    emailEditor = new ZINDlgEditor(this, ZINString("EmailEditor"), kEmailEditorStyle);
    if (emailEditor == nullptr) {
      return false;
    }
    emailEditor->SetVisibleTextWidth(kEditorWidth);
    emailEditor->SetTextLimit(kEmailMostBytes, ZINDlgEditor::Measure::kUtf8Bytes);
    emailEditor->SetGridConstraints(row, 1, 3, 1, ZINDlg::kFill);
    AddAnalyseNotificationCB(emailEditor, emailEditor->GetTextChangeNotification(),
                             &QRVSysWatchDogSendReportCmd::OnPersonTyped, nullptr);
    ++row;
  }
  return true;
}

void QRVSysWatchDogSendReportCmd::OnPersonTyped(ZINCommand* sender, ZINNotification*, void*) {
  // Someone is writing: a count that ran out now would decline the report and lose their words.
  RaiseCountdownCancelled();
  if (sender == emailEditor && emailEditor != nullptr && emailLabel != nullptr) {
    const std::u16string& address = emailEditor->GetText().units();
    const bool hint = !address.empty() && !LooksLikeEmailAddress(address);
    if (hint != emailHintShown) {
      emailHintShown = hint;
      emailLabel->SetTitle(Text(hint ? kEmailHint : kEmailLabel));
    }
  }
}

SendFields QRVSysWatchDogSendReportCmd::FieldsToSend() const {
  // Only what was typed; the dialog as specified has neither row.
  SendFields fields;
  if (commentEditor != nullptr && !commentEditor->GetText().IsEmpty()) {
    fields.Add(QRVSYS_FIELD_COMMENT, commentEditor->GetText().units());
  }
  if (emailEditor != nullptr && !emailEditor->GetText().IsEmpty()) {
    fields.Add(QRVSYS_FIELD_EMAIL, emailEditor->GetText().units());
  }
  return fields;
}
