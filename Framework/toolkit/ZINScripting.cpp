#include "ZINFramework/ZINScripting.h"

#include <nlohmann/json.hpp>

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
#include "ZINFramework/ZINString.h"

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

// One object of the tree. nlohmann's objects keep their keys sorted, the order the host's dumps
// have always had.
nlohmann::json DescribeObject(const ZINScript::WidgetInfo& info) {
  nlohmann::json object = {
      {"checkState", info.checkState},
      {"class", info.className},
      {"default", info.isDefault},
      {"grid", nullptr},
      {"name", info.name},
      {"sensitive", info.sensitive},
      {"title", ZINUtf16ToUtf8(info.title)},
      {"visible", info.visible},
  };
  if (info.placed) {
    object["grid"] = {
        {"column", info.column},
        {"columnsSpanned", info.columnsSpanned},
        {"justification", info.justification},
        {"row", info.row},
        {"rowsSpanned", info.rowsSpanned},
    };
  }
  if (info.className == "ZINDlgProgressBar") {
    object["progress"] = {{"done", info.progressDone}, {"total", info.progressTotal}};
  }
  return object;
}

ZINScript::WidgetInfo InspectObject(ZINDialog* object) {
  ZINScript::WidgetInfo info;
  if (object == nullptr) {
    return info;
  }
  const ZINDialogPrivate* d = object->GetPrivate();
  info.exists = true;
  info.className = d->className;
  info.name = d->name;
  info.title = object->GetTitle().units();
  if (d->kind == ZINWidgetKind::kEditor) {
    info.title = static_cast<const ZINDlgEditor*>(object)->GetText().units();
    info.readOnly = !d->Editable();
    info.visibleWidth = d->visibleWidth;
    info.visibleHeight = d->visibleHeight;
  }
  if (d->kind == ZINWidgetKind::kCheckButton) {
    info.checkState = static_cast<const ZINDlgCheckButton*>(object)->GetState();
  }
  if (d->kind == ZINWidgetKind::kNotify) {
    info.text = d->noticeShownText;
    info.link = d->noticeLinkText;
  }
  std::size_t from = 0;
  std::size_t length = 0;
  if (d->kind == ZINWidgetKind::kLabel && d->LinkOf(info.title, &from, &length)) {
    info.link = info.title.substr(from, length);
  }
  if (d->kind == ZINWidgetKind::kProgressBar) {
    const auto* bar = static_cast<const ZINDlgProgressBar*>(object);
    info.progressDone = bar->GetDone();
    info.progressTotal = bar->GetTotal();
  }
  if (d->HasNative()) {
    info.sensitive = d->NativeEnabled();
    info.visible = d->NativeShown();
    info.isDefault = d->NativeIsDefault();
    d->NativeGeometry(&info.x, &info.y, &info.width, &info.height);
    if (d->kind == ZINWidgetKind::kEditor) {
      d->NativeTextFit(info.title, &info.textWidth, &info.textRoom);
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

ZINDialog* FindOfKind(const char* name, ZINWidgetKind kind) {
  ZINDialog* object = ZINScript::Find(name);
  return object != nullptr && object->GetPrivate()->kind == kind ? object : nullptr;
}

ZINDialog* TopLevelDialog() {
  const auto& live = LiveObjects();
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if ((*it)->GetPrivate()->kind == ZINWidgetKind::kDialog) {
      return *it;
    }
  }
  return nullptr;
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

bool Act(const char* name) {
  if (name == nullptr) {
    return false;
  }
  if (std::strcmp(name, "close") == 0) {
    ZINDialog* dialog = ZINToolkit::TopLevelDialog();
    return dialog != nullptr && ZINToolkit::SendCloseRequest(dialog);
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

WidgetInfo Inspect(const char* name) {
  return InspectObject(Find(name));
}

std::string DescribeTree(const char* name) {
  ZINDialog* dialog = ZINToolkit::FindOfKind(name, ZINWidgetKind::kDialog);
  if (dialog == nullptr) {
    return "{}";
  }
  nlohmann::json tree = DescribeObject(InspectObject(dialog));
  nlohmann::json& widgets = tree["widgets"] = nlohmann::json::array();
  // Creation order across the whole branch: the registry keeps it.
  for (ZINDialog* object : ZINToolkit::LiveObjects()) {
    bool inBranch = false;
    for (ZINDialog* p = object->GetParentDialog(); p != nullptr; p = p->GetParentDialog()) {
      inBranch = inBranch || p == dialog;
    }
    if (inBranch) {
      widgets.push_back(DescribeObject(InspectObject(object)));
    }
  }
  // Four spaces a level, the text as it is (UTF-8); a name that is not UTF-8 shows U+FFFD where
  // its bytes do not decode, rather than making the document invalid.
  return tree.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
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
