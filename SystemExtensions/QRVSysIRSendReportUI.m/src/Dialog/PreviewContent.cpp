// SPDX-License-Identifier: MIT
// Preview Content: the report unpacked into a private folder, shown in the user's file browser.
// The folder and the unpacking are the preview workspace's; here is when the dialog asks for them.
// The unpacking runs on a worker, with its progress in the work row and Cancel.
#include <string>

#include "Countdown.h"
#include "DialogTexts.h"
#include "ExtractArchive.h"
#include "FolderOpener.h"
#include "PreviewMark.h"
#include "PreviewWorkspace.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "SharedDirectory.h"
#include "TestEnvironment.h"
#include "ZINFramework/QRVSysPath.h"

namespace {

constexpr std::uint64_t kPercent = 100;

int AnswerExtractProgress(void* context, std::uint64_t done, std::uint64_t total) {
  return static_cast<BackgroundTask*>(context)->ReportProgress(done, total) != StopRequest::kNone
             ? 1
             : 0;
}

}  // namespace

void QRVSysWatchDogSendReportCmd::OnPreviewContent(ZINCommand* /*sender*/,
                                                   ZINNotification* /*notification*/,
                                                   void* /*data*/) {
  if (previewButton == nullptr) {
    return;
  }
  // Greyed while the report is prepared, and until an unpacking on the worker has ended.
  previewButton->SetSensitivity(ZINDlg::kInsensitive);
  if (previewWorkspace == nullptr && previewPath == nullptr) {
    // Looking inside the report is a sign of attention: the countdown never decides after it.
    RaiseCountdownCancelled();
    bool extract = false;
    std::int32_t prepared = PreparePreviewWorkspace(&previewWorkspace, reportPathW, &extract);
    if (prepared >= 0 && extract) {
      if (StartPreviewExtraction()) {
        return;  // EndPreviewExtraction goes on
      }
      // No thread to be had: the unpacking is done here, as it always could be.
      prepared = ExtractArchive(reportPathW, previewWorkspace->path);
    }
    if (prepared >= 0) {
      GetPreviewPath(previewWorkspace, &previewPath);
    } else if (prepared == kPreviewUnsafeDirectory && trace != nullptr) {
      trace->Warning(
          "Temporary directory or a folder above it is writable by others without the sticky bit "
          "or not owned by the user: the preview is not prepared there");
    }
  }
  OpenPreview();
}

bool QRVSysWatchDogSendReportCmd::StartPreviewExtraction() {
  // Copies: the worker needs nothing of the dialog but its task.
  const std::u16string archive = reportPathW;
  const std::u16string target = previewWorkspace->path;
  previewTask = std::make_unique<BackgroundTask>(
      "QRVSysWatchDogSendReportPreviewThread",
      [archive, target](BackgroundTask& task) {
        return ExtractArchive(archive.c_str(), target.c_str(), &AnswerExtractProgress, &task);
      },
      [this](std::uint64_t done, std::uint64_t total) { ShowPreviewProgress(done, total); },
      [this](std::int32_t result) { EndPreviewExtraction(result); });
  if (!previewTask->Start()) {
    previewTask.reset();
    return false;
  }
  ShowPreviewProgress(0, 0);
  return true;
}

void QRVSysWatchDogSendReportCmd::ShowPreviewProgress(std::uint64_t done, std::uint64_t total) {
  if (workShown != Work::kNone && workShown != Work::kPreview) {
    return;  // a decision's work has the row now
  }
  workShown = Work::kPreview;
  const std::uint64_t percent =
      total == 0 ? 0 : (done >= total ? kPercent : done * kPercent / total);
  const ZINUnicodeString figure(std::to_string(percent).c_str());
  ShowWork(Text(kUnpackingText, &figure, 1), done, total, previewTask.get());
}

void QRVSysWatchDogSendReportCmd::EndPreviewExtraction(std::int32_t result) {
  if (workShown == Work::kPreview) {
    HideWork();
    workShown = Work::kNone;
  }
  // A stopped or failed unpacking leaves the preview Stuck, as any failed extraction does.
  if (result >= 0) {
    GetPreviewPath(previewWorkspace, &previewPath);
  }
  // After a decision the folder is no longer asked for.
  if (!decided) {
    OpenPreview();
  } else if (previewButton != nullptr) {
    previewButton->SetSensitivity(ZINDlg::kSensitive);
  }
}

void QRVSysWatchDogSendReportCmd::StopPreviewExtraction() {
  if (previewTask != nullptr && previewTask->Running()) {
    previewTask->RequestStop(StopRequest::kDrop);
  }
}

void QRVSysWatchDogSendReportCmd::OpenPreview() {
  // Automated runs prepare the preview but never open a window.
  if (previewPath != nullptr && previewPath[0] != u'\0' && !IsTestEnvironmentDefined()) {
    OpenFolder(previewPath);  // a browser that does not start changes nothing here
  }
  previewButton->SetSensitivity(ZINDlg::kSensitive);
}

void QRVSysWatchDogSendReportCmd::StartPreviewSweep() {
  QRVSysPath temporary;
  if (QRVSysPathTemporary(temporary) < 0) {
    return;
  }
  const std::string directory = temporary.GetNative();
  QRVSysTrace* const sweepTrace = trace;
  // The dialog waits for the worker before its trace goes.
  sweepTask = std::make_unique<BackgroundTask>(
      "QRVSysWatchDogSendReportSweepThread",
      [directory, sweepTrace](BackgroundTask&) -> std::int32_t {
        // Where another user could have put things of theirs in our place, nothing is removed.
        if (!IsSafeSharedDirectory(directory)) {
          return 0;
        }
        for (const std::string& name : RemoveAbandonedPreviews(directory)) {
          if (sweepTrace != nullptr) {
            sweepTrace->Info("Preview directory '%s' of a dialog that did not end removed",
                             name.c_str());
          }
        }
        return 0;
      },
      nullptr, nullptr);
  if (!sweepTask->Start()) {
    sweepTask.reset();  // no thread to be had: the next dialog sweeps
  }
}
