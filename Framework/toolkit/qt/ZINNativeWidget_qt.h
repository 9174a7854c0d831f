// SPDX-License-Identifier: MIT
// The Qt side of a toolkit object: each object owns or wraps one Qt widget. Included by
// ZINDialogPrivate.h on the Qt build only.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class ZINDialogPrivate;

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

// A push button that Enter presses while it has the focus, as Qt's and Windows' dialogs do; with
// the focus elsewhere Enter goes on to the dialog, which presses its default button. Never made
// default by the focus alone.
class ZINQtPushButton : public QPushButton {
 public:
  explicit ZINQtPushButton(QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// An editable single-line editor: Enter moves the focus on to the next control, as Tab does, and
// so never reaches the dialog's default button.
class ZINQtLineEdit : public QLineEdit {
 public:
  explicit ZINQtLineEdit(QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class ZINNativeWidget {
 public:
  QPointer<QWidget> widget;
  // Context of every queued call made for the object (titles from other threads, delayed
  // destruction): deleting it drops whatever is still on its way.
  std::unique_ptr<QObject> context;
  std::unique_ptr<ZINKeyGuard> keyGuard;  // top-level dialogs
  // Top-level dialogs: the size the shown window had before a widget shown in it since took
  // room of its own; it goes back to it once those widgets are hidden again.
  std::optional<QSize> sizeBeforeRoom;
  QPointer<QLabel> noticeLink;  // notices: the label that shows the link under the text
};

namespace ZINToolkit {

// The grid that children of `d` are placed in, made on first use.
QGridLayout* Grid(ZINDialogPrivate* d);

// The direction of the language the message catalogs speak (right to left for Arabic, Hebrew,
// Persian and Urdu).
Qt::LayoutDirection CatalogDirection();

}  // namespace ZINToolkit
