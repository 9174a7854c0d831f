// SPDX-License-Identifier: MIT
// Dialog objects: ZINDialog is the base of the dialog, its widgets and the notice; ZINDlgWindow a
// window of its own; ZINDlgDialog a top-level dialog. Each wraps one Qt widget. Every operation is
// for the interface thread, except SetTitle, which may be called from any thread: a call from
// another thread is carried to the interface thread, in the order of the calls.
#pragma once

#include <cstdint>

#include "ZINFramework/ZINCommand.h"
#include "ZINFramework/ZINExport.h"
#include "ZINFramework/ZINString.h"

class ZINDialogPrivate;
class ZINInteractiveApplication;

namespace ZINDlg {
// SetSensitivity
inline constexpr std::uint32_t kInsensitive = 16;  // greyed: the user cannot operate it
inline constexpr std::uint32_t kSensitive = 8;
// SetVisibility
inline constexpr std::uint32_t kShown = 2;
inline constexpr std::uint32_t kHidden = 4;
// Check-button states
inline constexpr std::uint32_t kChecked = 0x40000;
inline constexpr std::uint32_t kUnchecked = 0x80000;
// SetGridConstraints justification: a set of sides the widget sticks to. Both sides of an axis
// stretch it along that axis; no side of an axis centres it.
inline constexpr std::uint32_t kStickLeft = 2;
inline constexpr std::uint32_t kStickRight = 4;
inline constexpr std::uint32_t kStickTop = 8;
inline constexpr std::uint32_t kStickBottom = 16;
inline constexpr std::uint32_t kFill = kStickLeft | kStickRight | kStickTop | kStickBottom;  // 30
}  // namespace ZINDlg

class ZINFW_EXPORT ZINDialog : public ZINCommand {
 public:
  ~ZINDialog() override;

  // Window title of a window; text of a label, button or check box. Any thread. Gives 0.
  int SetTitle(const ZINUnicodeString& title);
  // The title most recently applied on the interface thread.
  ZINUnicodeString& GetTitle();

  // ZINDlg::kInsensitive or kSensitive. Gives 0, or -1 for another value.
  int SetSensitivity(std::uint32_t sensitivity);
  // ZINDlg::kShown or kHidden. Gives 0, or -1 for another value.
  int SetVisibility(std::uint32_t visibility);

  // Gives a widget the keyboard focus in its window, as Tab bringing it there would. Gives 0, or
  // -1 for a window or an object without its native widget.
  int TakeFocus();

  // Places the object in its parent's grid. Gives 0, or -1 without a parent or for a negative
  // row or column or a span below 1.
  int SetGridConstraints(std::int16_t row, std::int16_t column, std::int16_t columnsSpanned,
                         std::int16_t rowsSpanned, std::uint32_t justification);

  // Shows the icon named by the first non-empty name ("ZQPPopupInfo.png": the information icon).
  // Gives 0, or -1 when no name is known.
  int SetIconName(const ZINString& name, const ZINString& name2, const ZINString& name3,
                  const ZINString& name4, std::int16_t flags);

  // Returns at once. The toolkit deletes the object through its virtual destructor once the
  // callbacks running on it (and on its ancestors) have returned; further requests are ignored.
  virtual void RequestDelayedDestruction();
  bool IsDestructionRequested() const { return destructionRequested_; }

  const char* GetName() const;
  ZINDialog* GetParentDialog() const { return parent_; }
  ZINCommand* GetFatherCommand() const override;

  // The framework's own state behind the object.
  ZINDialogPrivate* GetPrivate() const { return d_; }

 protected:
  // `d` is the Qt side, built by the concrete class; the object takes it over.
  ZINDialog(ZINDialog* parent, const ZINString& name, ZINDialogPrivate* d);
  void BecameIdle() override;

 private:
  void ScheduleDeletion();

  ZINDialog* parent_;  // weak
  ZINDialogPrivate* d_;
  ZINUnicodeString title_;
  bool destructionRequested_ = false;
  bool deleteWhenIdle_ = false;
};

class ZINFW_EXPORT ZINDlgWindow : public ZINDialog {
 public:
  ~ZINDlgWindow() override;

  // The notification this window sends when the user closes it (title-bar close, Escape).
  ZINNotification* GetWindCloseNotification();
  // The notification a top-level dialog sends when the process is asked to end from outside: a
  // termination signal (SIGTERM, SIGINT, SIGHUP), the end of the session, a console's close
  // (ZINInteractiveApplication::EndSession). Nobody acted on the window. A notice of the window
  // that is up is dismissed first; the notification follows once it has gone.
  ZINNotification* GetSessionEndNotification();

 protected:
  ZINDlgWindow(ZINDialog* parent, const ZINString& name, ZINDialogPrivate* d);

 private:
  ZINNotification closeNotification_;
  ZINNotification sessionEndNotification_;
};

class ZINFW_EXPORT ZINDlgDialog : public ZINDlgWindow {
 public:
  // A top-level dialog with a grid, hidden until SetVisibility(ZINDlg::kShown). It never takes
  // focus from the application in front when shown. `style` is kept but has no further effect.
  ZINDlgDialog(ZINInteractiveApplication* application, const ZINString& name, std::uint64_t style);
  ~ZINDlgDialog() override;

  ZINInteractiveApplication* GetApplication() const { return application_; }

 private:
  ZINInteractiveApplication* application_;  // weak
};
