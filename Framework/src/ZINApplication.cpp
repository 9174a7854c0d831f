/*
 * Keeps the one current application pointer and ends the toolkit objects with it. BeginApplication
 * opens the interface channel before publishing the pointer; EndApplication deletes the objects
 * while the pointer is still set, so their destructors can still reach the application.
 */
#include "ZINFramework/ZINApplication.h"

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINInterfaceChannel.h"

namespace {

ZINApplication* mainApplication = nullptr;

void DeleteTopLevelObjects() {
  // Top-level objects go, their children with them.
  for (;;) {
    // Each round searches the live objects afresh, because deleting one also removes its children
    // from them.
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
  // An application that is not the current one leaves the pointer alone.
  if (mainApplication == this) {
    mainApplication = nullptr;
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
