#include "ZINFramework/ZINScripting.h"

#include <algorithm>
#include <cstdio>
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

// `mutex` guards both other members. Ids come from a counter, not from positions, so removing one
// observer leaves the ids of the others valid.
struct Observers {
  std::mutex mutex;
  int nextId = 0;
  std::vector<std::pair<int, ZINScript::EventObserver>> list;
};

// Built on first use, so an observer can be added even while other files' static objects are still
// being constructed.
Observers& TheObservers() {
  static Observers observers;
  return observers;
}

// A JSON text in the layout of an indented document: four spaces a level, keys in order.
class JsonWriter {
 public:
  std::string Take() { return std::move(out_); }

  void Open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  void Close(char bracket) {
    --depth_;
    if (!first_) {
      out_ += '\n';
      Indent();
    }
    out_ += bracket;
    first_ = false;
  }
  // Starts the next member of an object (with its key) or element of an array (without).
  void Next(const char* key = nullptr) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    Indent();
    if (key != nullptr) {
      String(key);
      out_ += ": ";
    }
  }
  void String(const std::string& utf8) {
    out_ += '"';
    for (const char c : utf8) {
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out_ += escaped;
          } else {
            out_ += c;
          }
      }
    }
    out_ += '"';
  }
  void Number(long long value) { out_ += std::to_string(value); }
  void Bool(bool value) { out_ += value ? "true" : "false"; }
  void Null() { out_ += "null"; }

 private:
  void Indent() { out_.append(static_cast<std::size_t>(depth_) * 4, ' '); }

  std::string out_;
  int depth_ = 0;
  bool first_ = true;
};

// The members of one object of the tree, in the order of their keys; the object stays open.
void DescribeMembers(JsonWriter& json, const ZINScript::WidgetInfo& info) {
  json.Next("checkState");
  json.Number(info.checkState);
  json.Next("class");
  json.String(info.className);
  json.Next("default");
  json.Bool(info.isDefault);
  json.Next("grid");
  if (info.placed) {
    json.Open('{');
    json.Next("column");
    json.Number(info.column);
    json.Next("columnsSpanned");
    json.Number(info.columnsSpanned);
    json.Next("justification");
    json.Number(info.justification);
    json.Next("row");
    json.Number(info.row);
    json.Next("rowsSpanned");
    json.Number(info.rowsSpanned);
    json.Close('}');
  } else {
    json.Null();
  }
  json.Next("name");
  json.String(info.name);
  if (info.className == "ZINDlgProgressBar") {
    json.Next("progress");
    json.Open('{');
    json.Next("done");
    json.Number(static_cast<long long>(info.progressDone));
    json.Next("total");
    json.Number(static_cast<long long>(info.progressTotal));
    json.Close('}');
  }
  json.Next("sensitive");
  json.Bool(info.sensitive);
  json.Next("title");
  json.String(ZINUtf16ToUtf8(info.title));
  json.Next("visible");
  json.Bool(info.visible);
}

// A null object gives a WidgetInfo with its default values; `exists` is set only past that test,
// which is how a caller tells the two apart.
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
  // An editor's text takes the place of its title, so the dump shows it under "title". The kind is
  // what makes this static_cast and the ones below valid: kind and class must agree.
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
  // Without a native widget these three keep the defaults of WidgetInfo.
  if (d->HasNative()) {
    info.sensitive = d->NativeEnabled();
    info.visible = d->NativeShown();
    info.isDefault = d->NativeIsDefault();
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

// Calls the observers in the order they were added, on the calling thread. They are copied under
// the lock and called after it is released, because an observer that adds or removes one would
// otherwise lock the same mutex twice. The price is that an observer removed during an Emit may
// still get that event.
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

// The kind is checked only on the object Find returns: if the newest object of that name is of
// another kind, the result is null even when an older one would match.
ZINDialog* FindOfKind(const char* name, ZINWidgetKind kind) {
  ZINDialog* object = ZINScript::Find(name);
  return object != nullptr && object->GetPrivate()->kind == kind ? object : nullptr;
}

// The most recently made dialog that is still alive; other kinds, notices included, are passed
// over.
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

// Picks the action that fits the object's kind. False means that there is no such object, that its
// kind has no action, or that the action itself reported false.
bool Act(const char* name) {
  if (name == nullptr) {
    return false;
  }
  // "close" is a reserved word tested before any lookup, so an object of that name cannot be
  // reached through Act.
  if (std::strcmp(name, "close") == 0) {
    ZINDialog* dialog = ZINToolkit::TopLevelDialog();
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
    // Editors, progress bars and dialogs end here; a dialog is closed through "close", not by its
    // own name.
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
  JsonWriter json;
  json.Open('{');
  DescribeMembers(json, InspectObject(dialog));
  json.Next("widgets");
  json.Open('[');
  // Creation order across the whole branch: the registry keeps it.
  for (ZINDialog* object : ZINToolkit::LiveObjects()) {
    bool inBranch = false;
    for (ZINDialog* p = object->GetParentDialog(); p != nullptr; p = p->GetParentDialog()) {
      inBranch = inBranch || p == dialog;
    }
    if (!inBranch) {
      continue;
    }
    json.Next();
    json.Open('{');
    DescribeMembers(json, InspectObject(object));
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
  return json.Take() + "\n";
}

// The id returned is the only handle for removal; the first one given is 1.
int AddObserver(EventObserver observer) {
  Observers& all = TheObservers();
  std::lock_guard<std::mutex> lock(all.mutex);
  const int id = ++all.nextId;
  all.list.emplace_back(id, std::move(observer));
  return id;
}

// An id that is unknown or already removed changes nothing.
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
