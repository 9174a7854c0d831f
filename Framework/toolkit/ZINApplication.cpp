#include "ZINFramework/ZINApplication.h"

#include <memory>
#include <utility>
#include <vector>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"
#include "channel/ZINInterfaceChannel.h"

namespace {

ZINApplication* mainApplication = nullptr;

void DeleteTopLevelObjects() {
  // Top-level objects go, their children with them.
  for (;;) {
    ZINDialog* topLevel = nullptr;
    for (ZINDialog* object : ZINToolkit::LiveObjects()) {
      if (object->GetParentDialog() == nullptr) {
        topLevel = object;
      }
    }
    if (topLevel == nullptr) {
      break;
    }
    delete topLevel;
  }
}

}  // namespace

ZINApplication* ZINApplication::MainApplication() {
  return mainApplication;
}

ZINApplication::ZINApplication() = default;

ZINApplication::~ZINApplication() {
  if (mainApplication == this) {
    mainApplication = nullptr;
  }
}

void ZINInteractiveApplication::EndSession(int signal) {
  sessionEnded_ = true;
  endingSignal_ = endingSignal_ == 0 ? signal : endingSignal_;
  std::vector<std::pair<ZINDialog*, std::weak_ptr<void>>> windows;
  for (ZINDialog* object : ZINToolkit::LiveObjects()) {
    if (object->GetParentDialog() == nullptr &&
        object->GetPrivate()->kind == ZINWidgetKind::kDialog) {
      windows.emplace_back(object, object->GetLifeToken());
    }
  }
  if (windows.empty()) {
    Destroy();
    return;
  }
  for (const auto& [window, life] : windows) {
    if (!life.expired()) {
      ZINToolkit::RequestWindowSessionEnd(window);
    }
  }
}

namespace ZINToolkit {

void BeginApplication(ZINApplication* application) {
  OpenInterfaceChannel();
  mainApplication = application;
}

void EndApplication(ZINApplication* application) {
  DeleteTopLevelObjects();
  if (mainApplication == application) {
    mainApplication = nullptr;
  }
}

}  // namespace ZINToolkit
