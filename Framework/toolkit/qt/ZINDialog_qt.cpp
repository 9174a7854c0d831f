#include "ZINFramework/ZINDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <optional>
#include <utility>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINApplication.h"
#include "channel/ZINInterfaceChannel.h"

namespace {

constexpr int kIconSize = 32;

// The style's image of each of the notices' icons.
QStyle::StandardPixmap PixmapOf(ZINNoticeIcon icon) {
  switch (icon) {
    case ZINNoticeIcon::kInformation:
      return QStyle::SP_MessageBoxInformation;
    case ZINNoticeIcon::kWarning:
      return QStyle::SP_MessageBoxWarning;
    case ZINNoticeIcon::kError:
      return QStyle::SP_MessageBoxCritical;
    case ZINNoticeIcon::kQuestion:
      return QStyle::SP_MessageBoxQuestion;
  }
  return QStyle::SP_MessageBoxInformation;
}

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

// The private part of the top-level dialog `object` stands in, when that window is on screen.
ZINDialogPrivate* ShownWindowOf(ZINDialog* object) {
  for (ZINDialog* o = object->GetParentDialog(); o != nullptr; o = o->GetParentDialog()) {
    ZINDialogPrivate* d = o->GetPrivate();
    if (d->kind == ZINWidgetKind::kDialog) {
      return !d->widget.isNull() && d->widget->isVisible() ? d : nullptr;
    }
  }
  return nullptr;
}

// `object` is about to take room in its shown window's grid: the window's size until then is
// kept, for when what came since has gone again.
void NoteRoomTaken(ZINDialog* object) {
  if (ZINDialogPrivate* window = ShownWindowOf(object);
      window != nullptr && !window->sizeBeforeRoom) {
    window->sizeBeforeRoom = window->widget->size();
  }
}

// `object` has been hidden: the grid lets its row or column go, and the window, which the grid
// only ever grows, returns to its size from before, or as near as what is still shown allows.
void GiveRoomBack(ZINDialog* object) {
  ZINDialogPrivate* window = ShownWindowOf(object);
  if (window == nullptr || !window->sizeBeforeRoom) {
    return;
  }
  QWidget* shown = window->widget.data();
  if (QLayout* layout = shown->layout()) {
    layout->activate();  // the window's minimum size without the hidden widget
  }
  shown->resize(window->sizeBeforeRoom->expandedTo(shown->minimumSize()));
  if (shown->size() == *window->sizeBeforeRoom) {
    window->sizeBeforeRoom.reset();
  }
}

}  // namespace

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
  const bool placedWidget = d_->placed && !d_->widget->isWindow();
  const bool wasShown = d_->widget->isVisibleTo(d_->widget->window());
  if (placedWidget && show && !wasShown) {
    NoteRoomTaken(this);
  }
  d_->widget->setVisible(show);
  if (placedWidget && !show && wasShown) {
    GiveRoomBack(this);
  }
  return 0;
}

int ZINDialog::TakeFocus() {
  QWidget* widget = d_->widget.data();
  if (widget == nullptr || widget->isWindow()) {
    return -1;
  }
  widget->setFocus(Qt::TabFocusReason);
  return 0;
}

int ZINDialog::SetGridConstraints(std::int16_t row, std::int16_t column,
                                  std::int16_t columnsSpanned, std::int16_t rowsSpanned,
                                  std::uint32_t justification) {
  if (parent_ == nullptr || row < 0 || column < 0 || columnsSpanned < 1 || rowsSpanned < 1 ||
      d_->widget.isNull()) {
    return -1;
  }
  QGridLayout* grid = ZINToolkit::Grid(parent_->d_);
  if (grid == nullptr) {
    return -1;
  }
  if (d_->placed) {
    grid->removeWidget(d_->widget.data());
  } else if (d_->widget->isVisibleTo(d_->widget->window())) {
    NoteRoomTaken(this);
  }
  grid->addWidget(d_->widget.data(), row, column, rowsSpanned, columnsSpanned,
                  AlignmentOf(justification));
  d_->RecordCell(row, column, columnsSpanned, rowsSpanned, justification);
  ZINToolkit::UpdateTabOrder(parent_);
  ZINToolkit::NameFields(parent_);
  return 0;
}

int ZINDialog::SetIconName(const ZINString& name, const ZINString& name2, const ZINString& name3,
                           const ZINString& name4, std::int16_t flags) {
  (void)flags;
  const std::optional<ZINNoticeIcon> icon = ZINToolkit::NoticeIconNamed(name, name2, name3, name4);
  if (!icon || d_->widget.isNull()) {
    return -1;
  }
  const QPixmap pixmap = IconPixmap(PixmapOf(*icon), d_->widget.data());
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
