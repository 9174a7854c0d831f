#include "ZINFramework/ZINDialog.h"

#include <algorithm>
#include <utility>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINApplication.h"
#include "channel/ZINInterfaceChannel.h"

ZINDialog::ZINDialog(ZINDialog* parent, const ZINString& name, ZINDialogPrivate* d)
    : parent_(parent), d_(d) {
  (void)name;  // the private side was made with it
  if (parent_ != nullptr) {
    parent_->d_->children.push_back(this);
  }
  ZINToolkit::Register(this);
}

ZINDialog::~ZINDialog() {
  // Nothing queued for this object runs any more.
  d_->DropQueued();
  while (!d_->children.empty()) {
    delete d_->children.back();  // unlinks itself
  }
  if (parent_ != nullptr) {
    auto& siblings = parent_->d_->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  ZINToolkit::Unregister(this);
  const std::string name = d_->name;
  const std::string className = d_->className;
  delete d_;
  d_ = nullptr;
  ZINToolkit::Emit(ZINScript::EventKind::kDestroyed, name, className);
}

int ZINDialog::SetTitle(const ZINUnicodeString& title) {
  if (ZINToolkit::OnInterfaceThread()) {
    title_ = title;
    d_->ApplyTitle(title_.units());
    if (d_->kind == ZINWidgetKind::kDialog && d_->NativeShown()) {
      ZINToolkit::PrepareWindow(this);  // an editor named by the title follows it
    }
    ZINToolkit::Emit(ZINScript::EventKind::kTitleApplied, d_->name, d_->className, title_.units());
    return 0;
  }
  // From another thread: carried to the interface thread behind every earlier call, and dropped
  // there when the object has gone meanwhile.
  ZINToolkit::RunOnInterfaceThread([this, life = GetLifeToken(), units = title.units()] {
    if (!life.expired()) {
      SetTitle(ZINUnicodeString(units));
    }
  });
  return 0;
}

ZINUnicodeString& ZINDialog::GetTitle() {
  return title_;
}

void ZINDialog::RequestDelayedDestruction() {
  if (destructionRequested_) {
    return;
  }
  destructionRequested_ = true;
  ZINToolkit::Emit(ZINScript::EventKind::kDestructionRequested, d_->name, d_->className);
  ScheduleDeletion();
}

void ZINDialog::ScheduleDeletion() {
  deleteWhenIdle_ = false;
  // Queued, so the handler that asked returns first, and behind everything handed to the
  // interface thread before (titles from the countdown thread land first). Then deleted unless a
  // callback further up the stack (a nested loop) still runs on this branch; it then waits for
  // BecameIdle.
  auto attempt = [this, life = GetLifeToken()] {
    if (life.expired()) {
      return;  // deleted with its parent meanwhile
    }
    if (ZINToolkit::BranchBusy(this)) {
      deleteWhenIdle_ = true;
      return;
    }
    delete this;
  };
  if (!ZINToolkit::RunOnInterfaceThread(attempt)) {
    d_->QueueWithoutChannel(attempt);
  }
}

void ZINDialog::BecameIdle() {
  for (ZINDialog* object : ZINToolkit::LiveObjects()) {
    if (object->deleteWhenIdle_) {
      object->ScheduleDeletion();
    }
  }
}

const char* ZINDialog::GetName() const {
  return d_->name.c_str();
}

ZINCommand* ZINDialog::GetFatherCommand() const {
  return parent_;
}

ZINDlgWindow::ZINDlgWindow(ZINDialog* parent, const ZINString& name, ZINDialogPrivate* d)
    : ZINDialog(parent, name, d),
      closeNotification_("ZINDlgWindCloseNotif"),
      sessionEndNotification_("ZINDlgSessionEndNotif") {
  d->notifyClose = [this] { SendNotification(&closeNotification_); };
  d->notifySessionEnd = [this] { SendNotification(&sessionEndNotification_); };
  d->SetCloseRequest([this] { ZINToolkit::RequestWindowClose(this); });
}

ZINDlgWindow::~ZINDlgWindow() {
  GetPrivate()->SetCloseRequest(nullptr);
  GetPrivate()->notifyClose = nullptr;
  GetPrivate()->notifySessionEnd = nullptr;
}

ZINNotification* ZINDlgWindow::GetWindCloseNotification() {
  return &closeNotification_;
}

ZINNotification* ZINDlgWindow::GetSessionEndNotification() {
  return &sessionEndNotification_;
}

ZINDlgDialog::ZINDlgDialog(ZINInteractiveApplication* application, const ZINString& name,
                           std::uint64_t style)
    : ZINDlgWindow(
          nullptr, name,
          new ZINDialogPrivate(ZINWidgetKind::kDialog, "ZINDlgDialog", nullptr, name.str(), style)),
      application_(application) {}

ZINDlgDialog::~ZINDlgDialog() = default;
