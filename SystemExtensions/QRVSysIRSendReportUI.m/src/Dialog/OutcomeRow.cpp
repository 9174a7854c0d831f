// SPDX-License-Identifier: MIT
// What became of the report, told in a vendor's dialog after the person pressed Send Report: sent
// (with the server's report ID, linked to its page when the server gave one), kept to be sent
// later, or failed and why. The row takes the work row's place once Finish has done all but its
// last step; that step, the request for the dialog's destruction, waits for the person (Close,
// Enter, Escape, the window's close) or for the configured seconds.
#include <thread>

#include "Countdown.h"
#include "DialogTexts.h"
#include "FolderOpener.h"
#include "QRVSysUrlRedactionOnDemand.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "ZINFramework/ZINDlgLabel.h"

namespace {

constexpr std::uint64_t kPlainStyle = 0;
constexpr std::int16_t kRowsBelowDecisions = 1;  // where the work row stands
constexpr std::int16_t kLabelColumns = 3;
constexpr std::int16_t kCloseColumn = 3;
// The label wraps a long reason rather than widen the window.
constexpr int kLabelWidth = 50;
// Stands for the report ID while its place in the catalog's sentence is found.
constexpr char16_t kIdMark = u'\uE000';
// How often the wait for the configured seconds looks whether it is still wanted.
constexpr std::chrono::milliseconds kTimerPoll(20);

bool HasText(const std::optional<std::u16string>& text) {
  return text.has_value() && !text->empty();
}

}  // namespace

bool QRVSysWatchDogSendReportCmd::WantsOutcome(const ZINNotification* notification) const {
  // A press of Send Report, by mouse or key, reaches the handler with the button's own
  // notification; the count's timeout and a window close come with theirs.
  return vendor != nullptr && vendor->outcome && yesButton != nullptr && notification != nullptr &&
         notification == yesButton->GetPushBActivateNotification();
}

void QRVSysWatchDogSendReportCmd::OutcomeText(ZINUnicodeString& text, std::size_t& linkFrom,
                                              std::size_t& linkLength) const {
  linkFrom = 0;
  linkLength = 0;
  const bool extended = CommEntries().extended != nullptr;
  if (sendCode == 0) {
    if (!HasText(sendResult.serverId)) {
      text = Text(kOutcomeSentNoId);
      return;
    }
    const ZINUnicodeString mark(std::u16string(1, kIdMark));
    std::u16string sentence = Text(kOutcomeSent, &mark, 1).units();
    const std::size_t at = sentence.find(kIdMark);
    if (at == std::u16string::npos) {
      text = ZINUnicodeString(sentence);  // a vendor's text that leaves the ID out
      return;
    }
    sentence.replace(at, 1, *sendResult.serverId);
    text = ZINUnicodeString(sentence);
    if (HasText(sendResult.viewUrl)) {
      linkFrom = at;
      linkLength = sendResult.serverId->size();
    }
    return;
  }
  if (extended && sendCode == QRVSYS_SEND_KEPT_FOR_LATER) {
    text = Text(kOutcomeKept);
  } else if (extended && HasText(sendResult.message)) {
    const ZINUnicodeString reason(*sendResult.message);
    text = Text(kOutcomeFailed, &reason, 1);
  } else {
    text = Text(kOutcomeNotSent);
  }
}

bool QRVSysWatchDogSendReportCmd::ShowOutcome() {
  if (yesButton == nullptr) {
    return false;
  }
  HideWork();
  ZINUnicodeString text;
  std::size_t linkFrom = 0;
  std::size_t linkLength = 0;
  OutcomeText(text, linkFrom, linkLength);
  const bool linked = linkLength > 0 && text.units().find_first_of(u"<>") == std::u16string::npos;
  const std::int16_t row = static_cast<std::int16_t>(decisionRow + kRowsBelowDecisions);
  outcomeLabel =
      new ZINDlgLabel(this, ZINString("OutcomeLabel"), linked ? ZINDlgLabel::kLink : kPlainStyle);
  if (outcomeLabel == nullptr) {
    return false;
  }
  if (linked) {
    outcomeLabel->SetTitleWithLink(text, linkFrom, linkLength);
    AddAnalyseNotificationCB(outcomeLabel, outcomeLabel->GetLinkActivateNotification(),
                             &QRVSysWatchDogSendReportCmd::OnOutcomeLink, nullptr);
  } else {
    outcomeLabel->SetTitle(text);
  }
  outcomeLabel->SetWrapWidth(kLabelWidth);
  outcomeLabel->SetGridConstraints(row, 0, kLabelColumns, 1, ZINDlg::kStickLeft);
  outcomeClose = new ZINDlgPushButton(this, ZINString("OutcomeClose"), kPlainStyle);
  if (outcomeClose == nullptr) {
    return false;
  }
  titleText = Text(kOutcomeCloseLabel);
  outcomeClose->SetTitle(titleText);
  outcomeClose->SetGridConstraints(row, kCloseColumn, 1, 1, ZINDlg::kFill);
  AddAnalyseNotificationCB(outcomeClose, outcomeClose->GetPushBActivateNotification(),
                           &QRVSysWatchDogSendReportCmd::OnOutcomeClose, nullptr);
  // Enter closes it, wherever the focus is; the keyboard starts on it.
  outcomeClose->SetDefault(true);
  outcomeClose->TakeFocus();
  outcomeShown = true;
  StartOutcomeTimer();
  return true;
}

void QRVSysWatchDogSendReportCmd::StartOutcomeTimer() {
  // The configured seconds, each as long as a second of the countdown.
  const auto wait = GetCountdownStep() * vendor->outcomeSeconds;
  outcomeTimer = std::make_unique<BackgroundTask>(
      "QRVSysWatchDogSendReportOutcomeThread",
      [wait](BackgroundTask& task) -> std::int32_t {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (task.StopRequested() == StopRequest::kNone &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(
              std::min<std::chrono::steady_clock::duration>(kTimerPoll, wait));
        }
        return 0;
      },
      nullptr, [this](std::int32_t) { EndOutcome(true); });
  if (!outcomeTimer->Start()) {
    outcomeTimer.reset();  // the outcome stays until the person closes it
  }
}

void QRVSysWatchDogSendReportCmd::OnOutcomeClose(ZINCommand*, ZINNotification*, void*) {
  EndOutcome(true);
}

void QRVSysWatchDogSendReportCmd::EndOutcome(bool restart) {
  if (!outcomeShown || outcomeEnded) {
    return;
  }
  outcomeEnded = true;
  if (outcomeTimer != nullptr) {
    outcomeTimer->RequestStop(StopRequest::kDrop);  // its end, when it comes, finds this done
  }
  if (outcomeClose != nullptr) {
    outcomeClose->SetSensitivity(ZINDlg::kInsensitive);
  }
  RequestDelayedDestruction();
  if (restart) {
    StartRestart();
  }
}

// The server's page of the report, opened the way the preview's folder is.
void QRVSysWatchDogSendReportCmd::OnOutcomeLink(ZINCommand*, ZINNotification*, void*) {
  if (!HasText(sendResult.viewUrl)) {
    return;
  }
  const std::u16string& address = *sendResult.viewUrl;
  const bool opened = OpenAddress(address.c_str()) == kOpenFolderOk;
  if (trace == nullptr) {
    return;
  }
  const std::u16string shown = QRVSysRedactUrlUtf16OnDemand(address);
  if (opened) {
    trace->Info("Report page '%ls' opened", shown.c_str());
  } else {
    trace->Warning("Report page '%ls' not opened: the opener could not be started", shown.c_str());
  }
}
