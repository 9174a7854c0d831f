#include "ZINDialogPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINString.h"
#include "channel/ZINInterfaceChannel.h"

namespace {

// How long after a dialog appeared its decision keys are ignored, unless the environment says.
constexpr int kDefaultKeyGuardMs = 1000;

std::vector<ZINDialog*>& Registry() {
  static std::vector<ZINDialog*> registry;
  return registry;
}

std::uint64_t NextSequence() {
  static std::uint64_t next = 0;
  return ++next;
}

// The notices' icons by their framework names.
struct IconName {
  const char* name;
  ZINNoticeIcon icon;
};
constexpr IconName kIconNames[] = {
    {"ZQPPopupInfo.png", ZINNoticeIcon::kInformation},
    {"ZQPPopupWarning.png", ZINNoticeIcon::kWarning},
    {"ZQPPopupError.png", ZINNoticeIcon::kError},
    {"ZQPPopupQuestion.png", ZINNoticeIcon::kQuestion},
};

}  // namespace

ZINDialogPrivate::ZINDialogPrivate(ZINWidgetKind kind, const char* className, ZINDialog* parent,
                                   const std::string& name, std::uint64_t style)
    : kind(kind), className(className), name(name), style(style), sequence(NextSequence()) {
  ZINToolkit::OpenInterfaceChannel();
  CreateNative(parent);
}

ZINDialogPrivate::~ZINDialogPrivate() {
  DestroyNative();
}

void ZINDialogPrivate::RecordCell(int row, int column, int columnsSpanned, int rowsSpanned,
                                  std::uint32_t justification) {
  placed = true;
  this->row = row;
  this->column = column;
  this->columnsSpanned = columnsSpanned;
  this->rowsSpanned = rowsSpanned;
  this->justification = justification;
}

namespace ZINToolkit {

std::u16string IdentifierOf(char16_t digit) {
  constexpr int kGroups[] = {8, 4, 4, 4, 12};
  std::u16string identifier;
  for (const int group : kGroups) {
    if (!identifier.empty()) {
      identifier += u'-';
    }
    identifier.append(static_cast<std::size_t>(group), digit);
  }
  return identifier;
}

int IdentifierColumnWidth(double identifierWidth, int averageCharWidth) {
  constexpr double kCaret = 1;
  const int column = static_cast<int>(std::ceil((identifierWidth + kCaret) / kIdentifierColumns));
  return std::max(column, averageCharWidth);
}

void Register(ZINDialog* object) {
  Registry().push_back(object);
}

void Unregister(ZINDialog* object) {
  auto& registry = Registry();
  registry.erase(std::remove(registry.begin(), registry.end(), object), registry.end());
}

const std::vector<ZINDialog*>& LiveObjects() {
  return Registry();
}

std::optional<ZINNoticeIcon> NoticeIconNamed(const ZINString& name, const ZINString& name2,
                                             const ZINString& name3, const ZINString& name4) {
  const ZINString* chosen = nullptr;
  for (const ZINString* candidate : {&name, &name2, &name3, &name4}) {
    if (!candidate->IsEmpty()) {
      chosen = candidate;
      break;
    }
  }
  if (chosen == nullptr) {
    return std::nullopt;
  }
  for (const IconName& known : kIconNames) {
    if (chosen->str() == known.name) {
      return known.icon;
    }
  }
  return std::nullopt;
}

ZINDialog* CaptionOf(ZINDialog* window, const ZINDialogPrivate* field) {
  ZINDialog* best = nullptr;
  ZINDialog* above = nullptr;
  for (ZINDialog* other : window->GetPrivate()->children) {
    const ZINDialogPrivate* label = other->GetPrivate();
    // A label still without text counts: a screen reader reads the caption's text when it asks.
    if (label->kind != ZINWidgetKind::kLabel || !label->placed || label->hasIcon) {
      continue;
    }
    if (label->row == field->row && label->column < field->column &&
        (best == nullptr || label->column > best->GetPrivate()->column)) {
      best = other;
    }
    if (label->row == field->row - 1 && label->column == field->column) {
      above = other;
    }
  }
  return best != nullptr ? best : above;
}

namespace {

// The top-level window that `object` is part of (itself when it is one), or null.
ZINDialog* WindowOf(ZINDialog* object) {
  for (ZINDialog* o = object; o != nullptr; o = o->GetParentDialog()) {
    if (o->GetPrivate()->kind == ZINWidgetKind::kDialog) {
      return o;
    }
  }
  return nullptr;
}

// The notices of `window` that are displayed now.
std::vector<ZINDialog*> DisplayedNoticesOf(ZINDialog* window) {
  std::vector<ZINDialog*> notices;
  for (ZINDialog* object : LiveObjects()) {
    const ZINDialogPrivate* o = object->GetPrivate();
    if (o->kind == ZINWidgetKind::kNotify && o->modalDepth > 0 && WindowOf(object) == window) {
      notices.push_back(object);
    }
  }
  return notices;
}

}  // namespace

void RequestWindowClose(ZINDialog* window) {
  ZINDialogPrivate* d = window->GetPrivate();
  const std::vector<ZINDialog*> notices = DisplayedNoticesOf(window);
  if (!notices.empty()) {
    d->closeAfterNotice = true;
    for (ZINDialog* notice : notices) {
      notice->GetPrivate()->EndNotice();
    }
    return;
  }
  const std::function<void()> notify = d->notifyClose;
  if (notify) {
    notify();
  }
}

void RequestWindowSessionEnd(ZINDialog* window) {
  ZINDialogPrivate* d = window->GetPrivate();
  const std::vector<ZINDialog*> notices = DisplayedNoticesOf(window);
  if (!notices.empty()) {
    d->sessionEndAfterNotice = true;
    for (ZINDialog* notice : notices) {
      notice->GetPrivate()->EndNotice();
    }
    return;
  }
  const std::function<void()> notify = d->notifySessionEnd;
  if (notify) {
    notify();
  }
}

void NoticeEnded(ZINDialog* notice) {
  ZINDialog* window = WindowOf(notice);
  if (window == nullptr || !DisplayedNoticesOf(window).empty()) {
    return;
  }
  ZINDialogPrivate* d = window->GetPrivate();
  const bool close = d->closeAfterNotice;
  const bool sessionEnd = d->sessionEndAfterNotice;
  if (!close && !sessionEnd) {
    return;
  }
  d->closeAfterNotice = false;
  d->sessionEndAfterNotice = false;
  // In the order a window hears of them: a close the user asked for, then the end of the session.
  auto follow = [window, close, sessionEnd, life = window->GetLifeToken()] {
    if (close && !life.expired()) {
      RequestWindowClose(window);
    }
    if (sessionEnd && !life.expired()) {
      RequestWindowSessionEnd(window);
    }
  };
  if (!RunOnInterfaceThread(follow)) {
    d->QueueWithoutChannel(follow);
  }
}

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

int KeyGuardMs() {
  const char* text = std::getenv("QRVSYS_KEY_GUARD_MS");
  if (text == nullptr || *text == '\0') {
    return kDefaultKeyGuardMs;
  }
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 3600 * 1000) {
    return kDefaultKeyGuardMs;
  }
  return static_cast<int>(value);
}

std::u16string IsolateCounts(const std::u16string& text) {
  constexpr char16_t kLeftToRightIsolate = 0x2066;
  constexpr char16_t kPopDirectionalIsolate = 0x2069;
  // The digits a count is written in: ASCII and the two Arabic-Indic sets.
  const auto isDigit = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
  };
  std::u16string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'(') {
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == u'-' || text[j] == u'+')) {
        ++j;
      }
      const std::size_t digits = j;
      while (j < text.size() && isDigit(text[j])) {
        ++j;
      }
      if (j > digits && j < text.size() && text[j] == u')') {
        out += kLeftToRightIsolate;
        out.append(text, i, j + 1 - i);
        out += kPopDirectionalIsolate;
        i = j + 1;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace ZINToolkit
