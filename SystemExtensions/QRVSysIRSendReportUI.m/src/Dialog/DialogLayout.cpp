// SPDX-License-Identifier: MIT
// The dialog's face: its widgets, texts, grid cells and handler registrations.
#include "DialogTexts.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "ZINFramework/ZINDlgLabel.h"

namespace {

constexpr std::uint64_t kPlainStyle = 0;
constexpr std::uint64_t kDescriptionEditorStyle = 0xc080000;
constexpr std::uint64_t kUuidEditorStyle = 0x4000000;
constexpr int kDescriptionWidth = 36;
constexpr int kCrashDescriptionLines = 4;
constexpr int kSessionDescriptionLines = 1;
constexpr int kUuidWidth = 30;
constexpr std::int64_t kDetailedCountdownSeconds = 5;
constexpr int kStateFlags = 1;

// Allocates through the framework allocator; null when it is exhausted (no constructor runs).
template <class Widget>
Widget* MakeWidget(ZINDialog* parent, const char* name, std::uint64_t style) {
  return new Widget(parent, ZINString(name), style);
}

}  // namespace

void QRVSysWatchDogSendReportCmd::BuildLayout() {
  titleText = Text(kMainTitle);
  SetTitle(titleText);

  // The information icon.
  auto* iconLabel =
      MakeWidget<ZINDlgLabel>(this, "QRVSysWatchDogSendReportCmdPanelInfoLabel", kPlainStyle);
  if (iconLabel == nullptr) {
    return;
  }
  iconLabel->SetIconName(ZINString("ZQPPopupInfo.png"), ZINString(""), ZINString(""), ZINString(""),
                         0);
  iconLabel->SetGridConstraints(0, 0, 1, 1, ZINDlg::kFill);

  // The description.
  infoEditor = MakeWidget<ZINDlgEditor>(this, "QRVSysWatchDogSendReportCmdPanelInfoEditor",
                                        kDescriptionEditorStyle);
  if (infoEditor == nullptr) {
    return;
  }
  const bool crash = record->crash != 0;
  infoEditor->SetVisibleTextWidth(kDescriptionWidth);
  infoEditor->SetVisibleTextHeight(crash ? kCrashDescriptionLines : kSessionDescriptionLines);
  titleText = crash ? Text(kMainDescriptionCrash) : Text(kMainDescriptionSession);
  infoEditor->SetText(titleText, 0);
  infoEditor->SetGridConstraints(0, 1, 3, 1, ZINDlg::kFill);

  // The identifier row and "Generate Full Report Now", for a detailed report only.
  std::int16_t baseRow = 1;
  if (record->detailed != 0) {
    countdownSeconds = kDetailedCountdownSeconds;
    auto* uuidLabel =
        MakeWidget<ZINDlgLabel>(this, "QRVSysWatchDogSendReportCmdUuidLabel", kPlainStyle);
    if (uuidLabel == nullptr) {
      return;
    }
    titleText = Text(kUuidLabel);
    uuidLabel->SetTitle(titleText);
    uuidLabel->SetGridConstraints(1, 0, 1, 1, ZINDlg::kStickLeft);

    uuidEditor =
        MakeWidget<ZINDlgEditor>(this, "QRVSysWatchDogSendReportCmdUuidEditor", kUuidEditorStyle);
    if (uuidEditor == nullptr) {
      return;
    }
    uuidEditor->SetVisibleTextWidth(kUuidWidth);
    // The identifier as the plug-ins get it (one and the same even for an unterminated field).
    ZINUnicodeString uuidText;
    uuidText.BuildFromWChar(uuidW);
    uuidEditor->SetText(uuidText, 0);
    uuidEditor->SetGridConstraints(1, 1, 2, 1, ZINDlg::kFill);

    autoAnalyzeCheck = MakeWidget<ZINDlgCheckButton>(this, "AutoAnalyze", kPlainStyle);
    if (autoAnalyzeCheck == nullptr) {
      return;
    }
    titleText = Text(kAutoAnalyzeLabel);
    autoAnalyzeCheck->SetTitle(titleText);
    autoAnalyzeCheck->SetGridConstraints(2, 0, 4, 1, ZINDlg::kFill);
    if (crash) {
      autoAnalyzeCheck->SetState(ZINDlg::kChecked, kStateFlags);
    }
    baseRow = 3;
  }

  // A vendor's rows for the person's words, below the identifier block or the description; the
  // rows below move down by as many.
  if (!MakeCommentRows(baseRow)) {
    return;
  }

  // The preview row, Remember Me and the decision row.
  auto* spacer0 =
      MakeWidget<ZINDlgLabel>(this, "QRVSysWatchDogSendReportCmdVoid00Label", kPlainStyle);
  if (spacer0 == nullptr) {
    return;
  }
  spacer0->SetTitle(ZINUnicodeString(""));
  spacer0->SetGridConstraints(baseRow, 0, 1, 1, ZINDlg::kStickLeft);

  auto* spacer1 =
      MakeWidget<ZINDlgLabel>(this, "QRVSysWatchDogSendReportCmdVoid01Label", kPlainStyle);
  if (spacer1 == nullptr) {
    return;
  }
  spacer1->SetTitle(ZINUnicodeString(""));
  spacer1->SetGridConstraints(baseRow, 1, 1, 1, ZINDlg::kStickLeft);

  previewButton = MakeWidget<ZINDlgPushButton>(this, "PreviewContent", kPlainStyle);
  if (previewButton == nullptr) {
    return;
  }
  titleText = Text(kPreviewLabel);
  previewButton->SetTitle(titleText);
  previewButton->SetGridConstraints(baseRow, 2, 1, 1, ZINDlg::kStickLeft);

  privacyButton = MakeWidget<ZINDlgPushButton>(this, "PrivacyPolicy", kPlainStyle);
  if (privacyButton == nullptr) {
    return;
  }
  titleText = Text(kPrivacyLabel);
  privacyButton->SetTitle(titleText);
  privacyButton->SetGridConstraints(baseRow, 3, 1, 1, ZINDlg::kStickLeft);

  rememberCheck = MakeWidget<ZINDlgCheckButton>(this, "DoNotAskAgain", kPlainStyle);
  if (rememberCheck == nullptr) {
    return;
  }
  titleText = Text(kRememberLabel);
  rememberCheck->SetTitle(titleText);
  rememberCheck->SetState(ZINDlg::kUnchecked, kStateFlags);
  rememberCheck->SetGridConstraints(baseRow + 1, 0, 4, 1, ZINDlg::kFill);

  // A vendor's crash dialog offers to restart the application: a row of its own under Remember
  // Me, which moves the decision row down by one. No row moves without it.
  std::int16_t decisions = static_cast<std::int16_t>(baseRow + 2);
  if (crash && vendor != nullptr && !vendor->restart.empty()) {
    restartCheck = MakeWidget<ZINDlgCheckButton>(this, "RestartCheck", kPlainStyle);
    if (restartCheck == nullptr) {
      return;
    }
    titleText = Text(kRestartLabel);
    restartCheck->SetTitle(titleText);
    restartCheck->SetState(ZINDlg::kChecked, kStateFlags);
    restartCheck->SetGridConstraints(decisions, 0, 4, 1, ZINDlg::kFill);
    ++decisions;
  }

  auto* spacer4 =
      MakeWidget<ZINDlgLabel>(this, "QRVSysWatchDogSendReportCmdVoid04Label", kPlainStyle);
  if (spacer4 == nullptr) {
    return;
  }
  spacer4->SetTitle(ZINUnicodeString(""));
  spacer4->SetGridConstraints(decisions, 0, 1, 1, ZINDlg::kStickLeft);

  noButton = MakeWidget<ZINDlgPushButton>(this, "SendReportNO", kPlainStyle);
  if (noButton == nullptr) {
    return;
  }
  titleText = Text(kDoNotSendLabel);
  noButton->SetTitle(titleText);
  noButton->SetGridConstraints(decisions, 1, 2, 1, ZINDlg::kFill);

  yesButton = MakeWidget<ZINDlgPushButton>(this, "SendReportYES", kPlainStyle);
  if (yesButton == nullptr) {
    return;
  }
  titleText = Text(kSendLabel);
  yesButton->SetTitle(titleText);
  yesButton->SetGridConstraints(decisions, 3, 1, 1, ZINDlg::kFill);

  defaultButton = noButton;
  decisionRow = decisions;

  if (commPluginEntry == nullptr) {
    yesButton->SetSensitivity(ZINDlg::kInsensitive);
    if (trace != nullptr) {
      trace->Warning("Communication plugin not found, so the send UI is modified");
    }
  }

  AddAnalyseNotificationCB(this, GetWindCloseNotification(),
                           &QRVSysWatchDogSendReportCmd::OnWindowClose, nullptr);
  AddAnalyseNotificationCB(previewButton, previewButton->GetPushBActivateNotification(),
                           &QRVSysWatchDogSendReportCmd::OnPreviewContent, nullptr);
  AddAnalyseNotificationCB(privacyButton, privacyButton->GetPushBActivateNotification(),
                           &QRVSysWatchDogSendReportCmd::OnPrivacyPolicy,
                           static_cast<ZINDialog*>(this));
  AddAnalyseNotificationCB(noButton, noButton->GetPushBActivateNotification(),
                           &QRVSysWatchDogSendReportCmd::OnDoNotSend, nullptr);
  AddAnalyseNotificationCB(yesButton, yesButton->GetPushBActivateNotification(),
                           &QRVSysWatchDogSendReportCmd::OnSendReport, nullptr);
}
