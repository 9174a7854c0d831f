// SPDX-License-Identifier: MIT
// The two decisions, the window close, the common finishing step and the analysis call.
#include <initializer_list>

#include "BackgroundTask.h"
#include "Countdown.h"
#include "DialogTexts.h"
#include "FileRemoval.h"
#include "QRVSysUrlRedactionOnDemand.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

constexpr std::int32_t kPluginSuccess = 0;

std::int32_t SendFlags(const SendReportRecord& record) {
  std::int32_t flags = 0;
  if (record.detailed == 0) {
    flags |= QRVSYS_SEND_FLAG_NOT_DETAILED;
  }
  if (record.crash != 0) {
    flags |= QRVSYS_SEND_FLAG_CRASH;
  }
  return flags;
}

}  // namespace

bool QRVSysWatchDogSendReportCmd::IsChecked(const ZINDlgCheckButton* check) {
  return check != nullptr && check->GetState() == ZINDlg::kChecked;
}

// Either decision greys both buttons, Do Not Send first, each only when it exists; then what the
// person typed, which is sent (or not) as it stands now.
void QRVSysWatchDogSendReportCmd::GreyDecisionButtons() {
  for (ZINDlgPushButton* button : {noButton, yesButton}) {
    if (button != nullptr) {
      button->SetSensitivity(ZINDlg::kInsensitive);
    }
  }
  for (ZINDlgEditor* editor : {commentEditor, emailEditor}) {
    if (editor != nullptr) {
      editor->SetSensitivity(ZINDlg::kInsensitive);
    }
  }
}

void QRVSysWatchDogSendReportCmd::OnSendReport(ZINCommand* sender, ZINNotification* notification,
                                               void* data) {
  if (decided) {
    return;  // a timeout already on its way when the user decided
  }
  decided = true;
  personDecided = sender != nullptr && sender == yesButton;
  outcomeWanted = WantsOutcome(notification);
  GreyDecisionButtons();
  // The decision is taken now, and the send may last: the count stops here for good rather than
  // in Finish. Its thread's last act puts the plain label back on the default button.
  RaiseCountdownCancelled();
  if (countdownThread != nullptr) {
    countdownThread->Join();
  }
  StopPreviewExtraction();
  if (record != nullptr && commPluginEntry != nullptr) {
    // The plug-in runs on a worker; EndSend takes over on this thread once it has returned.
    if (StartSend()) {
      return;
    }
    // No thread to be had: the call is made here, as it always could be, and nothing can ask it
    // to stop.
    pluginCall = std::make_unique<CommPluginCall>(CommEntries(), serverUrlW, uuidW, reportPathW,
                                                  SendFlags(*record), FieldsToSend());
    EndSend(pluginCall->Run(nullptr, nullptr));
    return;
  }
  Finish(sender, notification, data);
}

namespace {

// The plug-in's progress, on the worker: handed on to the interface thread; the answer is what
// that thread asked for meanwhile.
int AnswerSendProgress(void* context, std::uint64_t done, std::uint64_t total) {
  return static_cast<int>(static_cast<BackgroundTask*>(context)->ReportProgress(done, total));
}

}  // namespace

CommPluginEntries QRVSysWatchDogSendReportCmd::CommEntries() const {
  CommPluginEntries entries;
  entries.plain = commPluginEntry;
  entries.progress = commPluginProgressEntry;
  entries.extended = commPluginExEntry;
  return entries;
}

bool QRVSysWatchDogSendReportCmd::StartSend() {
  // The strings are the dialog's own buffers: they stay unchanged until the dialog goes, and the
  // dialog waits for the worker before it goes.
  pluginCall = std::make_unique<CommPluginCall>(CommEntries(), serverUrlW, uuidW, reportPathW,
                                                SendFlags(*record), FieldsToSend());
  CommPluginCall* call = pluginCall.get();
  sendTask = std::make_unique<BackgroundTask>(
      "QRVSysWatchDogSendReportSendingThread",
      [call](BackgroundTask& task) -> std::int32_t {
        return call->Run(&AnswerSendProgress, &task);
      },
      [this](std::uint64_t done, std::uint64_t total) { ShowSendProgress(done, total); },
      [this](std::int32_t result) { EndSend(result); });
  if (!sendTask->Start()) {
    sendTask.reset();
    return false;
  }
  ShowSendProgress(0, 0);
  return true;
}

// What follows the plug-in's call, on the interface thread, whatever thread made the call.
void QRVSysWatchDogSendReportCmd::EndSend(std::int32_t result) {
  // Kept, never shown nor traced here: the server's report ID and the reason come with the result.
  sendCode = result;
  sendEnded = true;
  if (pluginCall != nullptr) {
    sendResult = pluginCall->result();
  }
  if (result == kPluginSuccess) {
    if (trace != nullptr) {
      // Credentials, query and fragment never reach the trace, whatever form libcurl accepts.
      const std::u16string shownUrl = QRVSysRedactUrlUtf16OnDemand(serverUrlW);
      trace->Info("File '%ls' successfully sent (URL:'%ls')", reportPathW, shownUrl.c_str());
    }
    // A ticked "Generate Full Report Now" keeps the archive for the analysis plug-in.
    if (autoAnalyzeCheck == nullptr || autoAnalyzeCheck->GetState() == ZINDlg::kUnchecked) {
      if (RemoveFile(reportPathW) == 0 && trace != nullptr) {
        trace->Info("File '%ls' successfully erased from disk", reportPathW);
      }
    }
  }
  chosenButton = yesButton;
  // The handler's arguments are gone by now; Finish reads none of them.
  Finish(nullptr, nullptr, nullptr);
}

void QRVSysWatchDogSendReportCmd::OnDoNotSend(ZINCommand* sender, ZINNotification* notification,
                                              void* data) {
  if (decided) {
    return;
  }
  decided = true;
  personDecided = sender != nullptr && sender == noButton;
  GreyDecisionButtons();
  StopPreviewExtraction();
  chosenButton = noButton;
  Finish(sender, notification, data);
}

void QRVSysWatchDogSendReportCmd::OnWindowClose(ZINCommand* sender, ZINNotification* notification,
                                                void* data) {
  if (outcomeShown) {
    EndOutcome(true);  // the outcome has been seen
    return;
  }
  // Closed before the outcome could be told: the window goes as it always did.
  outcomeWanted = false;
  if (!decided) {
    // Closing the window takes the default decision: it sends when Send Report is the default and
    // declines otherwise, so the countdown thread has always ended before teardown.
    if (defaultButton != nullptr && defaultButton == yesButton) {
      OnSendReport(sender, notification, data);
    } else {
      OnDoNotSend(sender, notification, data);
    }
  } else {
    KeepSendForLater();
  }
  if (IsWorking()) {
    return;  // the window goes when the work is over: Finish asks for it then
  }
  RequestDelayedDestruction();
}

bool QRVSysWatchDogSendReportCmd::KeepSendForLater() {
  if (sendTask == nullptr || !sendTask->Running()) {
    return false;
  }
  // The user did agree to send: the plug-in may keep the report for a later attempt.
  sendTask->RequestStop(StopRequest::kKeep);
  if (workCancel != nullptr && workShown == Work::kSend) {
    workCancel->SetSensitivity(ZINDlg::kInsensitive);
  }
  return true;
}

bool QRVSysWatchDogSendReportCmd::IsWorking() const {
  return (sendTask != nullptr && sendTask->Running()) ||
         (analysisTask != nullptr && analysisTask->Running());
}

void QRVSysWatchDogSendReportCmd::Finish(ZINCommand*, ZINNotification*, void*) {
  if (finished) {
    return;
  }
  finished = true;
  RaiseCountdownCancelled();
  if (countdownThread != nullptr) {
    countdownThread->Join();
  }
  if (record != nullptr && record->status == QRVSYS_REPORT_STATUS_AWAITING_DECISION) {
    record->status = QRVSYS_REPORT_STATUS_FINISHED;
  }
  SaveRememberedChoice();
  // The analysis runs on a worker; EndFinish takes the last steps once it has returned.
  if (StartAnalysis()) {
    return;
  }
  RunAnalysisPlugin();
  EndFinish();
}

void QRVSysWatchDogSendReportCmd::EndFinish() {
  defaultButton = nullptr;
  // A vendor's dialog tells the person what became of the report they chose to send; the
  // request for destruction waits for them.
  if (outcomeWanted && sendEnded && ShowOutcome()) {
    return;
  }
  if (outcomeShown) {
    EndOutcome(true);  // only part of the row could be made
    return;
  }
  RequestDelayedDestruction();
  StartRestart();  // the dialog has ended: nothing the restart does holds it up
}

QRVSysIRSendReportItfPluginW_t QRVSysWatchDogSendReportCmd::AnalysisEntry() const {
  if (record == nullptr || !IsChecked(autoAnalyzeCheck)) {
    return nullptr;
  }
  ZINThrLibraryHandler handler =
      ZINThrLibraryManager::GetFunctionAddress(QRVSYS_ITF_PLUGIN_LIBRARY, QRVSYS_ITF_PLUGIN_ENTRY);
  return reinterpret_cast<QRVSysIRSendReportItfPluginW_t>(handler.functionAddress);
}

bool QRVSysWatchDogSendReportCmd::StartAnalysis() {
  const QRVSysIRSendReportItfPluginW_t entry = AnalysisEntry();
  if (entry == nullptr) {
    return false;
  }
  // The dialog's buffers stay unchanged until it goes, and it waits for the worker first.
  analysisTask = std::make_unique<BackgroundTask>(
      "QRVSysWatchDogSendReportAnalysisThread",
      [this, entry](BackgroundTask&) -> std::int32_t {
        std::int32_t options = 0;
        return entry(uuidW, reportPathW, serverUrlW, &options);
      },
      nullptr, [this](std::int32_t) { EndFinish(); });  // the result is not used
  if (!analysisTask->Start()) {
    analysisTask.reset();
    return false;
  }
  workShown = Work::kAnalysis;
  ShowWork(Text(kPreparingText), 0, 0, nullptr);
  return true;
}

void QRVSysWatchDogSendReportCmd::RunAnalysisPlugin() {
  const QRVSysIRSendReportItfPluginW_t entry = AnalysisEntry();
  if (entry == nullptr) {
    return;
  }
  std::int32_t options = 0;
  entry(uuidW, reportPathW, serverUrlW, &options);
}
