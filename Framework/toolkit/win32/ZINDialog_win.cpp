#include "ZINFramework/ZINDialog.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "ZINDialogPrivate.h"

namespace {

// The system's own icon for each of the notices' icons.
const wchar_t* SystemIconOf(ZINNoticeIcon icon) {
  switch (icon) {
    case ZINNoticeIcon::kInformation:
      return IDI_INFORMATION;
    case ZINNoticeIcon::kWarning:
      return IDI_WARNING;
    case ZINNoticeIcon::kError:
      return IDI_ERROR;
    case ZINNoticeIcon::kQuestion:
      return IDI_QUESTION;
  }
  return IDI_INFORMATION;
}

// Centres `window` on the work area of the screen it is on (the primary one at first).
void CentreOnScreen(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    return;
  }
  RECT frame{};
  GetWindowRect(window, &frame);
  const RECT& area = monitor.rcWork;
  const LONG x = area.left + ((area.right - area.left) - (frame.right - frame.left)) / 2;
  const LONG y = area.top + ((area.bottom - area.top) - (frame.bottom - frame.top)) / 2;
  SetWindowPos(window, nullptr, std::max(x, area.left), std::max(y, area.top), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int ZINDialog::SetSensitivity(std::uint32_t sensitivity) {
  if (sensitivity != ZINDlg::kInsensitive && sensitivity != ZINDlg::kSensitive) {
    return -1;
  }
  const HWND window = d_->hwnd;
  if (window == nullptr) {
    return 0;
  }
  if (sensitivity == ZINDlg::kInsensitive) {
    // Greying the control that has the keyboard would leave the keyboard nowhere a keyboard user
    // would look for it: it comes back when the control is usable again.
    if (IsWindowEnabled(window)) {
      d_->focusWhenSensitive = GetFocus() == window;
    }
    EnableWindow(window, FALSE);
  } else {
    EnableWindow(window, TRUE);
    if (d_->focusWhenSensitive) {
      d_->focusWhenSensitive = false;
      // Only inside the window the user is in: never taken from another application.
      if (GetActiveWindow() == GetAncestor(window, GA_ROOT)) {
        SetFocus(window);
      }
    }
  }
  return 0;
}

int ZINDialog::SetVisibility(std::uint32_t visibility) {
  if (visibility != ZINDlg::kShown && visibility != ZINDlg::kHidden) {
    return -1;
  }
  const HWND window = d_->hwnd;
  if (window == nullptr) {
    return 0;
  }
  const bool show = visibility == ZINDlg::kShown;
  if (d_->kind == ZINWidgetKind::kDialog) {
    if (show && !IsWindowVisible(window)) {
      ZINToolkit::PrepareWindow(this);
      if (!d_->positioned) {
        CentreOnScreen(window);
        d_->positioned = true;
      }
      d_->shownAt = ZINToolkit::Clock::now();
      d_->guardStarted = true;
    }
    // Shown over whatever the user works in, without taking the keyboard from it.
    ShowWindow(window, show ? SW_SHOWNOACTIVATE : SW_HIDE);
    return 0;
  }
  if (d_->hiddenByUser == !show) {
    return 0;  // as it was: nothing to lay out again, however often work shows its figures
  }
  d_->hiddenByUser = !show;
  ShowWindow(window, show ? SW_SHOWNA : SW_HIDE);
  ZINToolkit::Relayout(this);
  return 0;
}

int ZINDialog::SetGridConstraints(std::int16_t row, std::int16_t column,
                                  std::int16_t columnsSpanned, std::int16_t rowsSpanned,
                                  std::uint32_t justification) {
  // The grid is the dialog's: its widgets are placed in it.
  if (parent_ == nullptr || row < 0 || column < 0 || columnsSpanned < 1 || rowsSpanned < 1 ||
      d_->hwnd == nullptr || parent_->d_->kind != ZINWidgetKind::kDialog) {
    return -1;
  }
  d_->RecordCell(row, column, columnsSpanned, rowsSpanned, justification);
  ZINToolkit::Relayout(this);
  ZINToolkit::UpdateTabOrder(parent_);
  return 0;
}

int ZINDialog::TakeFocus() {
  const HWND control = d_->hwnd;
  const HWND root = control != nullptr ? GetAncestor(control, GA_ROOT) : nullptr;
  if (control == nullptr || root == nullptr || root == control) {
    return -1;
  }
  // Through the dialog manager, which moves the default button's frame with the focus.
  SendMessageW(root, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  return 0;
}

int ZINDialog::SetIconName(const ZINString& name, const ZINString& name2, const ZINString& name3,
                           const ZINString& name4, std::int16_t flags) {
  (void)flags;
  const std::optional<ZINNoticeIcon> chosen =
      ZINToolkit::NoticeIconNamed(name, name2, name3, name4);
  if (!chosen || d_->hwnd == nullptr) {
    return -1;
  }
  const wchar_t* const system = SystemIconOf(*chosen);
  const HWND window = d_->hwnd;
  const UINT dpi = ZINToolkit::DpiOf(window);
  HICON icon = nullptr;
  switch (d_->kind) {
    case ZINWidgetKind::kLabel: {
      icon = ZINToolkit::LoadSystemIcon(system, GetSystemMetricsForDpi(SM_CXICON, dpi));
      if (icon == nullptr) {
        return -1;
      }
      const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
      SetWindowLongPtrW(window, GWL_STYLE,
                        (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_ICON | SS_CENTERIMAGE);
      SendMessageW(window, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      break;
    }
    case ZINWidgetKind::kPushButton:
    case ZINWidgetKind::kCheckButton:
      icon = ZINToolkit::LoadSystemIcon(system, GetSystemMetricsForDpi(SM_CXSMICON, dpi));
      if (icon == nullptr) {
        return -1;
      }
      SendMessageW(window, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
      break;
    case ZINWidgetKind::kDialog:
    case ZINWidgetKind::kNotify:
      icon = ZINToolkit::LoadSystemIcon(system, GetSystemMetricsForDpi(SM_CXSMICON, dpi));
      if (icon == nullptr) {
        return -1;
      }
      SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      break;
    case ZINWidgetKind::kEditor:
    case ZINWidgetKind::kProgressBar:
      return -1;
  }
  if (d_->icon != nullptr) {
    DestroyIcon(d_->icon);
  }
  d_->icon = icon;
  d_->hasIcon = true;
  InvalidateRect(window, nullptr, TRUE);
  ZINToolkit::Relayout(this);
  return 0;
}
