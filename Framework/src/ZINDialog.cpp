#include "ZINFramework/ZINDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <utility>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINInterfaceChannel.h"

namespace {

constexpr int kIconSize = 32;

// The notices' icons by their framework names.
struct IconName {
  const char* name;
  QStyle::StandardPixmap pixmap;
};
constexpr IconName kIcons[] = {
    {"ZQPPopupInfo.png", QStyle::SP_MessageBoxInformation},
    {"ZQPPopupWarning.png", QStyle::SP_MessageBoxWarning},
    {"ZQPPopupError.png", QStyle::SP_MessageBoxCritical},
    {"ZQPPopupQuestion.png", QStyle::SP_MessageBoxQuestion},
};

// The information sign drawn at the device's resolution: a blue disc with an "i". For a style
// without an image of its own at that resolution.
QPixmap DrawnInformationIcon(qreal ratio) {
  QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1f, 0x6f, 0xc5));
  painter.drawEllipse(QRectF(1, 1, kIconSize - 2, kIconSize - 2));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(kIconSize * 2 / 3);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QStringLiteral("i"));
  return pixmap;
}

// The style's icon at the widget's device pixel ratio. A style whose information icon is a bitmap
// made for a lower resolution (Fusion's is 32 pixels) would be blown up and blurred on a
// high-resolution screen: the sign is then drawn at full resolution instead.
QPixmap IconPixmap(QStyle::StandardPixmap which, const QWidget* widget) {
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
  const QSize size(kIconSize, kIconSize);
  const QSize devicePixels = size * ratio;
  QIcon icon;
  if (style != nullptr) {
    icon = style->standardIcon(which, nullptr, widget);
  }
  const bool sharp =
      !icon.isNull() && icon.actualSize(devicePixels).width() >= devicePixels.width();
  if (sharp || (!icon.isNull() && which != QStyle::SP_MessageBoxInformation)) {
    return icon.pixmap(size, ratio);
  }
  return DrawnInformationIcon(ratio);
}

Qt::Alignment AlignmentOf(std::uint32_t justification) {
  Qt::Alignment alignment;
  const bool left = (justification & ZINDlg::kStickLeft) != 0;
  const bool right = (justification & ZINDlg::kStickRight) != 0;
  const bool top = (justification & ZINDlg::kStickTop) != 0;
  const bool bottom = (justification & ZINDlg::kStickBottom) != 0;
  // Both sides of an axis: no alignment, so the layout stretches the widget along it.
  if (left && !right) {
    alignment |= Qt::AlignLeft;
  } else if (right && !left) {
    alignment |= Qt::AlignRight;
  } else if (!left && !right) {
    alignment |= Qt::AlignHCenter;
  }
  if (top && !bottom) {
    alignment |= Qt::AlignTop;
  } else if (bottom && !top) {
    alignment |= Qt::AlignBottom;
  } else if (!top && !bottom) {
    alignment |= Qt::AlignVCenter;
  }
  return alignment;
}

// True while `object`, one of its ancestors or one of its descendants runs a callback or a modal
// loop: deleting it then would pull it from under a running frame.
bool BranchBusy(const ZINDialog* object) {
  for (const ZINDialog* o = object; o != nullptr; o = o->GetParentDialog()) {
    if (o->IsAnalysing() || o->GetPrivate()->modalDepth > 0) {
      return true;
    }
  }
  std::vector<const ZINDialog*> pending(object->GetPrivate()->children.begin(),
                                        object->GetPrivate()->children.end());
  while (!pending.empty()) {
    const ZINDialog* o = pending.back();
    pending.pop_back();
    if (o->IsAnalysing() || o->GetPrivate()->modalDepth > 0) {
      return true;
    }
    pending.insert(pending.end(), o->GetPrivate()->children.begin(),
                   o->GetPrivate()->children.end());
  }
  return false;
}

}  // namespace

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
  d_->context.reset();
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
    if (d_->kind == ZINWidgetKind::kDialog && !d_->widget.isNull() && d_->widget->isVisible()) {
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

int ZINDialog::SetSensitivity(std::uint32_t sensitivity) {
  if (sensitivity != ZINDlg::kInsensitive && sensitivity != ZINDlg::kSensitive) {
    return -1;
  }
  QWidget* widget = d_->widget.data();
  if (widget == nullptr) {
    return 0;
  }
  if (sensitivity == ZINDlg::kInsensitive) {
    // Greying the control that has the keyboard would pass the focus on to the next one, where a
    // keyboard user would not look for it: it comes back when the control is usable again.
    if (widget->isEnabled()) {
      d_->focusWhenSensitive = widget->window()->focusWidget() == widget;
    }
    widget->setEnabled(false);
  } else {
    widget->setEnabled(true);
    if (d_->focusWhenSensitive) {
      d_->focusWhenSensitive = false;
      widget->setFocus(Qt::OtherFocusReason);
    }
  }
  return 0;
}

int ZINDialog::SetVisibility(std::uint32_t visibility) {
  if (visibility != ZINDlg::kShown && visibility != ZINDlg::kHidden) {
    return -1;
  }
  if (d_->widget.isNull()) {
    return 0;
  }
  const bool show = visibility == ZINDlg::kShown;
  if (show && d_->kind == ZINWidgetKind::kDialog && !d_->widget->isVisible()) {
    ZINToolkit::PrepareWindow(this);
  }
  if (show && d_->keyGuard && !d_->widget->isVisible()) {
    d_->keyGuard->Started();
  }
  d_->widget->setVisible(show);
  return 0;
}

int ZINDialog::SetGridConstraints(std::int16_t row, std::int16_t column,
                                  std::int16_t columnsSpanned, std::int16_t rowsSpanned,
                                  std::uint32_t justification) {
  if (parent_ == nullptr || row < 0 || column < 0 || columnsSpanned < 1 || rowsSpanned < 1 ||
      d_->widget.isNull()) {
    return -1;
  }
  QGridLayout* grid = parent_->d_->Grid();
  if (grid == nullptr) {
    return -1;
  }
  if (d_->placed) {
    grid->removeWidget(d_->widget.data());
  }
  grid->addWidget(d_->widget.data(), row, column, rowsSpanned, columnsSpanned,
                  AlignmentOf(justification));
  d_->placed = true;
  d_->row = row;
  d_->column = column;
  d_->columnsSpanned = columnsSpanned;
  d_->rowsSpanned = rowsSpanned;
  d_->justification = justification;
  ZINToolkit::UpdateTabOrder(parent_);
  ZINToolkit::NameFields(parent_);
  return 0;
}

int ZINDialog::SetIconName(const ZINString& name, const ZINString& name2, const ZINString& name3,
                           const ZINString& name4, std::int16_t flags) {
  (void)flags;
  const ZINString* chosen = nullptr;
  for (const ZINString* candidate : {&name, &name2, &name3, &name4}) {
    if (!candidate->IsEmpty()) {
      chosen = candidate;
      break;
    }
  }
  if (chosen == nullptr || d_->widget.isNull()) {
    return -1;
  }
  const IconName* known = nullptr;
  for (const IconName& icon : kIcons) {
    if (chosen->str() == icon.name) {
      known = &icon;
    }
  }
  if (known == nullptr) {
    return -1;
  }
  const QPixmap pixmap = IconPixmap(known->pixmap, d_->widget.data());
  switch (d_->kind) {
    case ZINWidgetKind::kLabel:
      static_cast<QLabel*>(d_->widget.data())->setPixmap(pixmap);
      break;
    case ZINWidgetKind::kPushButton:
    case ZINWidgetKind::kCheckButton:
      static_cast<QAbstractButton*>(d_->widget.data())->setIcon(QIcon(pixmap));
      break;
    case ZINWidgetKind::kDialog:
    case ZINWidgetKind::kNotify:
      d_->widget->setWindowIcon(QIcon(pixmap));
      break;
    case ZINWidgetKind::kEditor:
    case ZINWidgetKind::kProgressBar:
      return -1;
  }
  d_->hasIcon = true;
  return 0;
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
    if (BranchBusy(this)) {
      deleteWhenIdle_ = true;
      return;
    }
    delete this;
  };
  if (!ZINToolkit::RunOnInterfaceThread(attempt)) {
    QMetaObject::invokeMethod(d_->context.get(), attempt, Qt::QueuedConnection);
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
    : ZINDialog(parent, name, d), closeNotification_("ZINDlgWindCloseNotif") {
  if (auto* dialog = dynamic_cast<ZINQtDialog*>(d->widget.data())) {
    dialog->onCloseRequest = [this] { SendNotification(&closeNotification_); };
  }
}

ZINDlgWindow::~ZINDlgWindow() {
  if (auto* dialog = dynamic_cast<ZINQtDialog*>(GetPrivate()->widget.data())) {
    dialog->onCloseRequest = nullptr;
  }
}

ZINNotification* ZINDlgWindow::GetWindCloseNotification() {
  return &closeNotification_;
}

ZINDlgDialog::ZINDlgDialog(ZINInteractiveApplication* application, const ZINString& name,
                           std::uint64_t style)
    : ZINDlgWindow(
          nullptr, name,
          new ZINDialogPrivate(ZINWidgetKind::kDialog, "ZINDlgDialog", nullptr, name.str(), style)),
      application_(application) {}

ZINDlgDialog::~ZINDlgDialog() = default;
