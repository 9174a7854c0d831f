// The Qt side of a toolkit object, and the toolkit's process-wide bookkeeping (registry of live
// objects, observers). Interface thread only, unless a function says otherwise.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZINFramework/ZINScripting.h"

class ZINDialog;
class QGridLayout;

// The kinds of toolkit objects; each maps to one Qt widget class.
enum class ZINWidgetKind {
  kDialog,
  kLabel,
  kEditor,
  kCheckButton,
  kPushButton,
  kNotify,
  kProgressBar
};

// Swallows the keys that take a decision (Enter, Return, Space, Escape) during the first moments
// after a dialog appeared, so that a key meant for another window takes no decision here.
class ZINKeyGuard : public QObject {
 public:
  ZINKeyGuard();
  void Started() { shownAt_.start(); }
  bool Active() const;
  int durationMs() const { return durationMs_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QElapsedTimer shownAt_;
  int durationMs_;
};

// A top-level dialog that never closes on its own: the title bar's close and Escape become the
// window's close notification, and the dialog's owner decides what follows.
class ZINQtDialog : public QDialog {
 public:
  ZINQtDialog();
  std::function<void()> onCloseRequest;  // empty once the owner is going away

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

class ZINDialogPrivate {
 public:
  ZINDialogPrivate(ZINWidgetKind kind, const char* className, ZINDialog* parent,
                   const std::string& name, std::uint64_t style);
  ~ZINDialogPrivate();
  ZINDialogPrivate(const ZINDialogPrivate&) = delete;
  ZINDialogPrivate& operator=(const ZINDialogPrivate&) = delete;

  // Puts the title on the widget the way its kind shows one.
  void ApplyTitle(const std::u16string& title);
  // The grid that children of this object are placed in, made on first use.
  QGridLayout* Grid();

  ZINWidgetKind kind;
  const char* className;  // a literal: "ZINDlgPushButton", ...
  std::string name;
  std::uint64_t style;
  std::uint64_t sequence;  // creation order across the process
  QPointer<QWidget> widget;
  // Context of every queued call made for the object (titles from other threads, delayed
  // destruction): deleting it drops whatever is still on its way.
  std::unique_ptr<QObject> context;
  std::unique_ptr<ZINKeyGuard> keyGuard;  // top-level dialogs
  std::vector<ZINDialog*> children;       // in creation order; owned
  int modalDepth = 0;                     // > 0 while a notice runs its own loop

  bool placed = false;
  int row = -1, column = -1, columnsSpanned = 0, rowsSpanned = 0;
  std::uint32_t justification = 0;
  int visibleWidth = 0, visibleHeight = 0;
  bool hasIcon = false;
  bool focusWhenSensitive = false;  // had the keyboard when it was greyed
};

namespace ZINToolkit {

// The interface thread: the thread of the Qt application (any thread when there is none).
bool OnInterfaceThread();

// Live toolkit objects in creation order.
void Register(ZINDialog* object);
void Unregister(ZINDialog* object);
const std::vector<ZINDialog*>& LiveObjects();

void Emit(ZINScript::EventKind kind, const std::string& name, const std::string& className,
          const std::u16string& title = {});

// Tab order of `parent`'s placed children: by row, then column.
void UpdateTabOrder(ZINDialog* parent);

// The direction of the language the message catalogs speak (right to left for Arabic, Hebrew,
// Persian and Urdu).
Qt::LayoutDirection CatalogDirection();

// Names each placed editor and progress bar of `window` for screen readers: by the text label a
// sighted user reads as its caption (to its left in its row, else just above it), else by the
// window's title.
void NameFields(ZINDialog* window);

// Before a window is shown: lays it out in the catalogs' direction and names its fields.
void PrepareWindow(ZINDialog* window);

}  // namespace ZINToolkit
