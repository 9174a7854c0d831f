#include "PreviewRelease.h"

#include <atomic>

#include "PreviewWorkspace.h"
#include "ZINFramework/ZINThrPendingWork.h"

namespace {

std::atomic<PreviewReleaseHook> releaseHook{nullptr};

}  // namespace

void ReleasePreviewInBackground(PreviewWorkspace* workspace) {
  if (workspace == nullptr) {
    return;
  }
  ZINThrPendingWork::Start("QRVSysWatchDogSendReportReleaseThread", [workspace] {
    if (const PreviewReleaseHook hook = releaseHook.load()) {
      hook();
    }
    PreviewWorkspace* slot = workspace;
    // Kept when the removal failed: its mark stays locked while the process lives, and the next
    // dialog removes the folder.
    ReleasePreview(&slot);
  });
}

void SetPreviewReleaseHook(PreviewReleaseHook hook) {
  releaseHook.store(hook);
}
