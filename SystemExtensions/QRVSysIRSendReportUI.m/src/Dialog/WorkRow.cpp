// SPDX-License-Identifier: MIT
// The row under the decision buttons that shows long work while it runs: a bar, a status text and,
// when the work can be stopped, Cancel. It is made the first time work starts, so the dialog as
// first shown has no trace of it.
#include <algorithm>
#include <string>

#include "DialogTexts.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgProgressBar.h"

namespace {

constexpr std::uint64_t kPlainStyle = 0;
constexpr std::int16_t kRowsBelowDecisions = 1;
constexpr std::int16_t kStatusColumns = 4;
constexpr std::int16_t kBarColumns = 3;
constexpr std::int16_t kCancelColumn = 3;
constexpr std::uint64_t kBytesPerMegabyte = 1000000;
constexpr std::uint64_t kBytesPerTenth = kBytesPerMegabyte / 10;

}  // namespace

// "12.3 MB", in the catalog's words and decimal separator.
ZINUnicodeString QRVSysWatchDogSendReportCmd::Megabytes(std::uint64_t bytes) const {
  const std::uint64_t tenths =
      bytes / kBytesPerTenth + (bytes % kBytesPerTenth >= kBytesPerTenth / 2);
  ZINUnicodeString number(std::to_string(tenths / 10).c_str());
  number.Append(Text(kDecimalSeparatorText));
  number.Append(ZINUnicodeString(std::to_string(tenths % 10).c_str()));
  return Text(kMegabytesText, &number, 1);
}

bool QRVSysWatchDogSendReportCmd::MakeWorkRow(bool cancellable) {
  if (yesButton == nullptr) {
    return false;  // an interrupted layout has no row to put it under
  }
  const std::int16_t row = static_cast<std::int16_t>(decisionRow + kRowsBelowDecisions);
  if (workProgress == nullptr) {
    auto* status = new ZINDlgLabel(this, ZINString("SendStatus"), kPlainStyle);
    auto* bar = new ZINDlgProgressBar(this, ZINString("SendProgress"), kPlainStyle);
    if (status == nullptr || bar == nullptr) {
      return false;  // what was made goes with the dialog; the work runs without its row
    }
    status->SetGridConstraints(row, 0, kStatusColumns, 1, ZINDlg::kFill);
    bar->SetGridConstraints(static_cast<std::int16_t>(row + 1), 0, kBarColumns, 1, ZINDlg::kFill);
    workStatus = status;
    workProgress = bar;
  }
  // Cancel only for work that can be stopped.
  if (cancellable && workCancel == nullptr) {
    auto* cancel = new ZINDlgPushButton(this, ZINString("SendCancel"), kPlainStyle);
    if (cancel == nullptr) {
      return false;
    }
    cancel->SetTitle(Text(kCancelLabel));
    cancel->SetGridConstraints(static_cast<std::int16_t>(row + 1), kCancelColumn, 1, 1,
                               ZINDlg::kFill);
    AddAnalyseNotificationCB(cancel, cancel->GetPushBActivateNotification(),
                             &QRVSysWatchDogSendReportCmd::OnCancelWork, nullptr);
    workCancel = cancel;
  }
  return true;
}

void QRVSysWatchDogSendReportCmd::ShowWork(const ZINUnicodeString& status, std::uint64_t done,
                                           std::uint64_t total, const BackgroundTask* cancellable) {
  if (!MakeWorkRow(cancellable != nullptr)) {
    return;
  }
  workStatus->SetTitle(status);
  // The bar's range is the total; none (0) makes it busy.
  workProgress->SetProgress(std::min(done, total), total);
  workStatus->SetVisibility(ZINDlg::kShown);
  workProgress->SetVisibility(ZINDlg::kShown);
  if (workCancel != nullptr) {
    // Asked once, the work ends on its own.
    const bool asked = cancellable != nullptr && cancellable->StopRequested() != StopRequest::kNone;
    workCancel->SetSensitivity(asked ? ZINDlg::kInsensitive : ZINDlg::kSensitive);
    workCancel->SetVisibility(cancellable != nullptr ? ZINDlg::kShown : ZINDlg::kHidden);
  }
}

void QRVSysWatchDogSendReportCmd::HideWork() {
  if (workProgress == nullptr) {
    return;
  }
  workStatus->SetVisibility(ZINDlg::kHidden);
  workProgress->SetVisibility(ZINDlg::kHidden);
  if (workCancel != nullptr) {
    workCancel->SetVisibility(ZINDlg::kHidden);
  }
}

void QRVSysWatchDogSendReportCmd::ShowSendProgress(std::uint64_t done, std::uint64_t total) {
  workShown = Work::kSend;
  // Only an entry point that reports progress can be stopped.
  const BackgroundTask* cancellable = CommEntries().Reports() ? sendTask.get() : nullptr;
  // A total of 0 is one the plug-in does not know: a busy bar, and no figures to show.
  if (total == 0) {
    ShowWork(Text(kSendingText), 0, 0, cancellable);
    return;
  }
  // The plug-in's count is taken no further than its total (a count that wrapped round, or more
  // sent than the report holds, would read as nonsense).
  done = std::min(done, total);
  const ZINUnicodeString figures[] = {Megabytes(done), Megabytes(total)};
  ShowWork(Text(kSendingBytesText, figures, 2), done, total, cancellable);
}

void QRVSysWatchDogSendReportCmd::OnCancelWork(ZINCommand*, ZINNotification*, void*) {
  for (BackgroundTask* task : {sendTask.get(), previewTask.get()}) {
    if (task != nullptr && task->Running()) {
      task->RequestStop(StopRequest::kDrop);
    }
  }
  if (workCancel != nullptr) {
    workCancel->SetSensitivity(ZINDlg::kInsensitive);  // asked once; the work ends on its own
  }
}
