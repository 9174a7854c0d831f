// Preview Content: the report unpacked into a private folder, shown in the user's file browser.
// The folder and the unpacking are the preview workspace's; here is when the dialog asks for them.
#include "Countdown.h"
#include "FolderOpener.h"
#include "PreviewWorkspace.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "TestEnvironment.h"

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
    const std::int32_t prepared = PreparePreview(&previewWorkspace, reportPathW);
    if (prepared >= 0) {
      GetPreviewPath(previewWorkspace, &previewPath);
    } else if (prepared == kPreviewUnsafeDirectory && trace != nullptr) {
      trace->Warning(
          "Temporary directory is writable by others without the sticky bit or not owned by the "
          "user: the preview is not prepared there");
    }
  }
  // Automated runs prepare the preview but never open a window.
  if (previewPath != nullptr && previewPath[0] != u'\0' && !IsTestEnvironmentDefined()) {
    OpenFolder(previewPath);  // a browser that does not start changes nothing here
  }
  previewButton->SetSensitivity(ZINDlg::kSensitive);
}
