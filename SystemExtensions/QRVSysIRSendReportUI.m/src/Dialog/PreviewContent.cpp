#include "Countdown.h"
#include "Platform/FolderOpener.h"
#include "Platform/TestEnvironment.h"
#include "Preview/PreviewWorkspace.h"
#include "QRVSysWatchDogSendReportCmd.h"

void QRVSysWatchDogSendReportCmd::OnPreviewContent(ZINCommand* /*sender*/,
                                                   ZINNotification* /*notification*/,
                                                   void* /*data*/) {
  if (previewButton == nullptr) {
    return;
  }
  // Unpacking a large report holds up the dialog: the button says so meanwhile.
  previewButton->SetSensitivity(ZINDlg::kInsensitive);
  if (previewWorkspace == nullptr && previewPath == nullptr) {
    // Looking inside the report is a sign of attention: the countdown never decides after it.
    RaiseCountdownCancelled();
    if (PreparePreview(&previewWorkspace, reportPathW) >= 0) {
      GetPreviewPath(previewWorkspace, &previewPath);
    }
  }
  // Automated runs prepare the preview but never open a window.
  if (previewPath != nullptr && previewPath[0] != u'\0' && !IsTestEnvironmentDefined()) {
    OpenFolder(previewPath);  // a browser that does not start changes nothing here
  }
  previewButton->SetSensitivity(ZINDlg::kSensitive);
}
