#include "ZINFramework/ZINScripting.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"
#include "channel/ZINInterfaceChannel.h"

namespace {

// The API's key numbers are Qt's: they go to Qt as they are.
struct SameKey {
  int ours;
  Qt::Key qt;
};
constexpr SameKey kSameKeys[] = {
    {ZINScript::kSpace, Qt::Key_Space},
    {ZINScript::kEscape, Qt::Key_Escape},
    {ZINScript::kTab, Qt::Key_Tab},
    {ZINScript::kBackspace, Qt::Key_Backspace},
    {ZINScript::kReturn, Qt::Key_Return},
    {ZINScript::kEnter, Qt::Key_Enter},
    {ZINScript::kInsert, Qt::Key_Insert},
    {ZINScript::kDelete, Qt::Key_Delete},
    {ZINScript::kHome, Qt::Key_Home},
    {ZINScript::kEnd, Qt::Key_End},
    {ZINScript::kLeft, Qt::Key_Left},
    {ZINScript::kUp, Qt::Key_Up},
    {ZINScript::kRight, Qt::Key_Right},
    {ZINScript::kDown, Qt::Key_Down},
    {ZINScript::kPageUp, Qt::Key_PageUp},
    {ZINScript::kPageDown, Qt::Key_PageDown},
    {'0', Qt::Key_0},
    {'9', Qt::Key_9},
    {'A', Qt::Key_A},
    {'Z', Qt::Key_Z},
};
static_assert(std::all_of(std::begin(kSameKeys), std::end(kSameKeys),
                          [](const SameKey& k) { return k.ours == static_cast<int>(k.qt); }));

// How often RunUntil looks at its condition when no event wakes it: the condition may be made
// true by another thread.
constexpr int kConditionPollMs = 5;

bool ClickIfEnabled(ZINDialog* object) {
  if (object == nullptr) {
    return false;
  }
  auto* button = static_cast<QAbstractButton*>(object->GetPrivate()->widget.data());
  if (button == nullptr || !button->isEnabled()) {
    return false;
  }
  button->click();
  return true;
}

// Runs the loop until `deadline` or `done`, sleeping in the event dispatcher between events.
bool Spin(const QDeadlineTimer& deadline, const std::function<bool()>* done) {
  if (QCoreApplication::instance() == nullptr) {
    return done != nullptr && (*done)();
  }
  QTimer wake;
  wake.setTimerType(Qt::PreciseTimer);
  wake.setSingleShot(true);
  for (;;) {
    if (done != nullptr && (*done)()) {
      return true;
    }
    const qint64 left = deadline.remainingTime();
    if (left <= 0) {
      break;
    }
    if (!wake.isActive()) {
      wake.start(
          static_cast<int>(done != nullptr ? std::min<qint64>(left, kConditionPollMs) : left));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return done != nullptr && (*done)();
}

}  // namespace

namespace ZINToolkit {

bool SendCloseRequest(ZINDialog* window) {
  QWidget* widget = window->GetPrivate()->widget.data();
  if (widget == nullptr) {
    return false;
  }
  widget->close();  // QWindow::close: a modal window does not block it
  return true;
}

}  // namespace ZINToolkit

namespace ZINScript {

bool Press(const char* name) {
  return ClickIfEnabled(ZINToolkit::FindOfKind(name, ZINWidgetKind::kPushButton));
}

bool Toggle(const char* name) {
  return ClickIfEnabled(ZINToolkit::FindOfKind(name, ZINWidgetKind::kCheckButton));
}

bool Close(const char* name) {
  ZINDialog* object = Find(name);
  if (object == nullptr) {
    return false;
  }
  const ZINWidgetKind kind = object->GetPrivate()->kind;
  QWidget* widget = object->GetPrivate()->widget.data();
  if ((kind != ZINWidgetKind::kDialog && kind != ZINWidgetKind::kNotify) || widget == nullptr) {
    return false;
  }
  widget->close();  // a close event, as the title bar sends
  return true;
}

bool Dismiss(const char* name) {
  ZINDialog* object = ZINToolkit::FindOfKind(name, ZINWidgetKind::kNotify);
  if (object == nullptr) {
    return false;
  }
  auto* box = static_cast<QMessageBox*>(object->GetPrivate()->widget.data());
  if (box == nullptr || !box->isVisible()) {
    return false;
  }
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  if (ok == nullptr) {
    return false;
  }
  ok->click();
  return true;
}

namespace {

// A link label: the focus comes to it as Tab brings it (its link selected), then Enter.
bool ActivateLabelLink(ZINDialog* object) {
  ZINDialogPrivate* d = object->GetPrivate();
  QPointer<QLabel> label = qobject_cast<QLabel*>(d->widget.data());
  std::size_t from = 0;
  std::size_t length = 0;
  if (label.isNull() || !label->isVisible() ||
      !d->LinkOf(object->GetTitle().units(), &from, &length)) {
    return false;
  }
  label->setFocus(Qt::TabFocusReason);
  if (!label->hasSelectedText()) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(label.data(), &tab);
  }
  if (label.isNull() || !label->hasFocus() || !label->hasSelectedText()) {
    return false;
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(label.data(), &press);
  if (!label.isNull()) {
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(label.data(), &release);
  }
  return true;
}

}  // namespace

bool ActivateLink(const char* name) {
  if (ZINDialog* label = ZINToolkit::FindOfKind(name, ZINWidgetKind::kLabel)) {
    return ActivateLabelLink(label);
  }
  ZINDialog* object = ZINToolkit::FindOfKind(name, ZINWidgetKind::kNotify);
  if (object == nullptr) {
    return false;
  }
  ZINDialogPrivate* d = object->GetPrivate();
  auto* box = static_cast<QMessageBox*>(d->widget.data());
  QPointer<QLabel> link = d->noticeLink;
  if (box == nullptr || !box->isVisible() || d->noticeLinkText.empty() || link.isNull() ||
      !link->isVisible()) {
    return false;
  }
  // Tab, as the keyboard moves the focus through the notice, until it is on the link (the label,
  // then its anchor).
  const auto onLink = [&box, &link] {
    return box->focusWidget() == link.data() && link->hasSelectedText();
  };
  for (int stop = 0; stop < 8 && !onLink(); ++stop) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QWidget* focus = box->focusWidget() != nullptr ? box->focusWidget() : box;
    QCoreApplication::sendEvent(focus, &tab);
  }
  if (link.isNull() || !onLink()) {
    return false;
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(link.data(), &press);
  if (!link.isNull()) {
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(link.data(), &release);
  }
  return true;
}

bool KeyPress(const char* name, int code) {
  ZINDialog* object = Find(name);
  if (object == nullptr || object->GetPrivate()->widget.isNull()) {
    return false;
  }
  QPointer<QWidget> widget = object->GetPrivate()->widget;
  const auto key = static_cast<Qt::Key>(code);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget.data(), &press);
  if (!widget.isNull()) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.data(), &release);
  }
  return true;
}

bool Type(const char* name, const std::u16string& text) {
  ZINDialog* object = ZINToolkit::FindOfKind(name, ZINWidgetKind::kEditor);
  if (object == nullptr || object->GetPrivate()->widget.isNull()) {
    return false;
  }
  QPointer<QWidget> widget = object->GetPrivate()->widget;
  widget->setFocus(Qt::MouseFocusReason);
  const QString all = QString::fromStdU16String(text);
  for (qsizetype at = 0; at < all.size() && !widget.isNull();) {
    const qsizetype units =
        all[at].isHighSurrogate() && at + 1 < all.size() && all[at + 1].isLowSurrogate() ? 2 : 1;
    QString typed = all.mid(at, units);
    at += units;
    // The key that gives the character: a printable ASCII character is its own key (letters by
    // their capital), any other one has none of its own.
    int key = Qt::Key_unknown;
    const char16_t first = typed[0].unicode();
    if (typed == QLatin1String("\n")) {
      key = Qt::Key_Return;
      typed = QStringLiteral("\r");
    } else if (typed == QLatin1String("\t")) {
      key = Qt::Key_Tab;
    } else if (units == 1 && first >= 0x20 && first < 0x7f) {
      key = QChar(first).toUpper().unicode();
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
    QCoreApplication::sendEvent(widget.data(), &press);
    if (!widget.isNull()) {
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
      QCoreApplication::sendEvent(widget.data(), &release);
    }
  }
  return true;
}

std::string FocusName(const char* name) {
  ZINDialog* window = Find(name);
  if (window == nullptr || window->GetPrivate()->widget.isNull()) {
    return {};
  }
  // The window's focus widget, also while the window is not the active one.
  const QWidget* focus = window->GetPrivate()->widget->focusWidget();
  if (focus == nullptr) {
    return {};
  }
  for (ZINDialog* object : ZINToolkit::LiveObjects()) {
    if (object != window && object->GetPrivate()->widget.data() == focus) {
      return object->GetPrivate()->name;
    }
  }
  return {};
}

bool GrabPng(const char* name, const char* file) {
  ZINDialog* dialog = ZINToolkit::FindOfKind(name, ZINWidgetKind::kDialog);
  if (dialog == nullptr || file == nullptr || dialog->GetPrivate()->widget.isNull()) {
    return false;
  }
  return dialog->GetPrivate()->widget->grab().save(QString::fromUtf8(file), "PNG");
}

bool GrabPngData(const char* name, std::string* png) {
  ZINDialog* dialog = ZINToolkit::FindOfKind(name, ZINWidgetKind::kDialog);
  if (dialog == nullptr || png == nullptr || dialog->GetPrivate()->widget.isNull()) {
    return false;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) ||
      !dialog->GetPrivate()->widget->grab().save(&buffer, "PNG")) {
    return false;
  }
  png->assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

void RunFor(int ms) {
  Spin(QDeadlineTimer(std::max(ms, 0), Qt::PreciseTimer), nullptr);
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  return Spin(QDeadlineTimer(std::max(timeoutMs, 0), Qt::PreciseTimer), &done);
}

void Post(int delayMs, std::function<void()> action) {
  ZINToolkit::RunOnInterfaceThreadAfter(std::chrono::milliseconds(delayMs), std::move(action));
}

}  // namespace ZINScript
