#include "ZINFramework/ZINScripting.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgProgressBar.h"
#include "ZINInterfaceChannel.h"

namespace {

struct Observers {
  std::mutex mutex;
  int nextId = 0;
  std::vector<std::pair<int, ZINScript::EventObserver>> list;
};

Observers& TheObservers() {
  static Observers observers;
  return observers;
}

// How often RunUntil looks at its condition when no event wakes it: the condition may be made
// true by another thread.
constexpr int kConditionPollMs = 5;

ZINDialog* FindOfKind(const char* name, ZINWidgetKind kind) {
  ZINDialog* object = ZINScript::Find(name);
  return object != nullptr && object->GetPrivate()->kind == kind ? object : nullptr;
}

// The most recent live top-level dialog.
ZINDialog* TopLevelDialog() {
  const auto& live = ZINToolkit::LiveObjects();
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if ((*it)->GetPrivate()->kind == ZINWidgetKind::kDialog) {
      return *it;
    }
  }
  return nullptr;
}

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

QJsonObject Describe(const ZINScript::WidgetInfo& info) {
  QJsonObject o;
  o["class"] = QString::fromStdString(info.className);
  o["name"] = QString::fromStdString(info.name);
  o["title"] = QString::fromStdU16String(info.title);
  o["checkState"] = static_cast<qint64>(info.checkState);
  o["sensitive"] = info.sensitive;
  o["visible"] = info.visible;
  o["default"] = info.isDefault;
  if (info.className == "ZINDlgProgressBar") {
    QJsonObject progress;
    progress["done"] = static_cast<qint64>(info.progressDone);
    progress["total"] = static_cast<qint64>(info.progressTotal);
    o["progress"] = progress;
  }
  if (info.placed) {
    QJsonObject grid;
    grid["row"] = info.row;
    grid["column"] = info.column;
    grid["columnsSpanned"] = info.columnsSpanned;
    grid["rowsSpanned"] = info.rowsSpanned;
    grid["justification"] = static_cast<qint64>(info.justification);
    o["grid"] = grid;
  } else {
    o["grid"] = QJsonValue::Null;
  }
  return o;
}

}  // namespace

namespace ZINToolkit {

void Emit(ZINScript::EventKind kind, const std::string& name, const std::string& className,
          const std::u16string& title) {
  std::vector<ZINScript::EventObserver> observers;
  {
    Observers& all = TheObservers();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (const auto& entry : all.list) {
      observers.push_back(entry.second);
    }
  }
  const ZINScript::Event event{kind, name, className, title};
  for (const auto& observer : observers) {
    observer(event);
  }
}

}  // namespace ZINToolkit

namespace ZINScript {

ZINDialog* Find(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  const auto& live = ZINToolkit::LiveObjects();
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if ((*it)->GetPrivate()->name == name) {
      return *it;
    }
  }
  return nullptr;
}

bool Press(const char* name) {
  return ClickIfEnabled(FindOfKind(name, ZINWidgetKind::kPushButton));
}

bool Toggle(const char* name) {
  return ClickIfEnabled(FindOfKind(name, ZINWidgetKind::kCheckButton));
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
  ZINDialog* object = FindOfKind(name, ZINWidgetKind::kNotify);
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

bool KeyPress(const char* name, int qtKey) {
  ZINDialog* object = Find(name);
  if (object == nullptr || object->GetPrivate()->widget.isNull()) {
    return false;
  }
  QPointer<QWidget> widget = object->GetPrivate()->widget;
  const auto key = static_cast<Qt::Key>(qtKey);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget.data(), &press);
  if (!widget.isNull()) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.data(), &release);
  }
  return true;
}

bool Act(const char* name) {
  if (name == nullptr) {
    return false;
  }
  if (std::strcmp(name, "close") == 0) {
    ZINDialog* dialog = TopLevelDialog();
    return dialog != nullptr && Close(dialog->GetName());
  }
  ZINDialog* object = Find(name);
  if (object == nullptr) {
    return false;
  }
  switch (object->GetPrivate()->kind) {
    case ZINWidgetKind::kPushButton:
      return Press(name);
    case ZINWidgetKind::kCheckButton:
      return Toggle(name);
    case ZINWidgetKind::kNotify:
      return Dismiss(name);
    default:
      return false;
  }
}

namespace {

WidgetInfo InspectObject(ZINDialog* object) {
  WidgetInfo info;
  if (object == nullptr) {
    return info;
  }
  const ZINDialogPrivate* d = object->GetPrivate();
  const QWidget* widget = d->widget.data();
  info.exists = true;
  info.className = d->className;
  info.name = d->name;
  info.title = object->GetTitle().units();
  if (d->kind == ZINWidgetKind::kEditor) {
    info.title = static_cast<const ZINDlgEditor*>(object)->GetText().units();
    info.readOnly = true;
    info.visibleWidth = d->visibleWidth;
    info.visibleHeight = d->visibleHeight;
  }
  if (d->kind == ZINWidgetKind::kCheckButton) {
    info.checkState = static_cast<const ZINDlgCheckButton*>(object)->GetState();
  }
  if (d->kind == ZINWidgetKind::kProgressBar) {
    const auto* bar = static_cast<const ZINDlgProgressBar*>(object);
    info.progressDone = bar->GetDone();
    info.progressTotal = bar->GetTotal();
  }
  if (widget != nullptr) {
    info.sensitive = widget->isEnabled();
    info.visible = widget->isVisible();
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
      info.isDefault = button->isDefault();
    }
  }
  info.placed = d->placed;
  info.row = d->row;
  info.column = d->column;
  info.columnsSpanned = d->columnsSpanned;
  info.rowsSpanned = d->rowsSpanned;
  info.justification = d->justification;
  info.hasIcon = d->hasIcon;
  return info;
}

}  // namespace

WidgetInfo Inspect(const char* name) {
  return InspectObject(Find(name));
}

std::string DescribeTree(const char* name) {
  ZINDialog* dialog = FindOfKind(name, ZINWidgetKind::kDialog);
  if (dialog == nullptr) {
    return "{}";
  }
  QJsonObject tree = Describe(InspectObject(dialog));
  QJsonArray widgets;
  // Creation order across the whole branch: the registry keeps it.
  for (ZINDialog* object : ZINToolkit::LiveObjects()) {
    bool inBranch = false;
    for (ZINDialog* p = object->GetParentDialog(); p != nullptr; p = p->GetParentDialog()) {
      inBranch = inBranch || p == dialog;
    }
    if (!inBranch) {
      continue;
    }
    widgets.append(Describe(InspectObject(object)));
  }
  tree["widgets"] = widgets;
  return QJsonDocument(tree).toJson(QJsonDocument::Indented).toStdString();
}

bool GrabPng(const char* name, const char* file) {
  ZINDialog* dialog = FindOfKind(name, ZINWidgetKind::kDialog);
  if (dialog == nullptr || file == nullptr || dialog->GetPrivate()->widget.isNull()) {
    return false;
  }
  return dialog->GetPrivate()->widget->grab().save(QString::fromUtf8(file), "PNG");
}

void RunFor(int ms) {
  Spin(QDeadlineTimer(std::max(ms, 0), Qt::PreciseTimer), nullptr);
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  return Spin(QDeadlineTimer(std::max(timeoutMs, 0), Qt::PreciseTimer), &done);
}

void Post(int delayMs, std::function<void()> action) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || !action) {
    return;
  }
  const int delay = std::max(delayMs, 0);
  // Precise: Qt makes longer single shots coarse, and a coarse timer may come 5 % early or late.
  auto start = [delay, application, action = std::move(action)] {
    QTimer::singleShot(delay, Qt::PreciseTimer, application, action);
  };
  if (ZINToolkit::OnInterfaceThread()) {
    ZINToolkit::OpenInterfaceChannel();
    start();
  } else {
    ZINToolkit::RunOnInterfaceThread(std::move(start));
  }
}

int AddObserver(EventObserver observer) {
  Observers& all = TheObservers();
  std::lock_guard<std::mutex> lock(all.mutex);
  const int id = ++all.nextId;
  all.list.emplace_back(id, std::move(observer));
  return id;
}

void RemoveObserver(int id) {
  Observers& all = TheObservers();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.list.erase(std::remove_if(all.list.begin(), all.list.end(),
                                [id](const auto& entry) { return entry.first == id; }),
                 all.list.end());
}

int LiveObjectCount() {
  return static_cast<int>(ZINToolkit::LiveObjects().size());
}

}  // namespace ZINScript
