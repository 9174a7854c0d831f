#include "ZINFramework/ZINApplication.h"

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"

namespace {

ZINApplication* mainApplication = nullptr;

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

namespace ZINToolkit {

void SetMainApplication(ZINApplication* application) {
  mainApplication = application;
}

void DeleteTopLevelObjects() {
  // Top-level objects go, their children with them.
  for (;;) {
    ZINDialog* topLevel = nullptr;
    for (ZINDialog* object : LiveObjects()) {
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

}  // namespace ZINToolkit
