// SPDX-License-Identifier: MIT
// The notice's Win32 side: a dialog window of its own with an icon, the text, a link under it
// when it has one, and an OK button, run by the toolkit's loop.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>

#include "ZINDialogPrivate.h"

namespace {

constexpr int kMarginDlu = 7;
constexpr int kGapDlu = 7;
constexpr int kTextWidthDlu = 220;  // the text wraps at this width, as a message box's does
constexpr int kButtonWidthDlu = 50;
constexpr int kButtonHeightDlu = 14;

// Sizes the notice for `text` (the whole text, wrapped, never cut) and places its icon, text, link
// and OK button: the icon beside the text, the link under the text, the button under them on the
// far side.
void LayoutNotice(ZINDialogPrivate* d, const std::u16string& text, bool withLink) {
  const HWND window = d->hwnd;
  const UINT dpi = ZINToolkit::DpiOf(window);
  const SIZE base = ZINToolkit::BaseUnits(window, d->font);
  const auto x = [&base](int dlu) { return MulDiv(dlu, base.cx, 4); };
  const auto y = [&base](int dlu) { return MulDiv(dlu, base.cy, 8); };
  HDC dc = GetDC(window);
  const HGDIOBJ old = d->font != nullptr ? SelectObject(dc, d->font) : nullptr;
  RECT textRect{0, 0, x(kTextWidthDlu), 0};
  DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()),
            &textRect, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  if (old != nullptr) {
    SelectObject(dc, old);
  }
  ReleaseDC(window, dc);
  const int icon = GetSystemMetricsForDpi(SM_CXICON, dpi);
  const int textWidth = std::max<int>(textRect.right, 1);
  const int textHeight = std::max<int>(textRect.bottom, base.cy);
  // The link wraps at the text's width, as the text does.
  int linkHeight = 0;
  if (withLink) {
    SIZE ideal{};
    linkHeight = static_cast<int>(SendMessageW(d->noticeLink, LM_GETIDEALHEIGHT,
                                               static_cast<WPARAM>(textWidth),
                                               reinterpret_cast<LPARAM>(&ideal)));
    linkHeight = std::max(linkHeight, static_cast<int>(base.cy));
  }
  const int linkBlock = withLink ? y(kGapDlu) + linkHeight : 0;
  const int buttonWidth = x(kButtonWidthDlu);
  const int buttonHeight = y(kButtonHeightDlu);
  const int contentWidth = std::max(icon + x(kGapDlu) + textWidth, buttonWidth);
  const int contentHeight = std::max(icon, textHeight + linkBlock);
  const int clientWidth = 2 * x(kMarginDlu) + contentWidth;
  const int clientHeight = 2 * y(kMarginDlu) + contentHeight + y(kGapDlu) + buttonHeight;
  SetWindowPos(d->noticeIcon, nullptr, x(kMarginDlu), y(kMarginDlu), icon, icon,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(d->noticeText, nullptr, x(kMarginDlu) + icon + x(kGapDlu), y(kMarginDlu), textWidth,
               textHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  if (withLink) {
    SetWindowPos(d->noticeLink, nullptr, x(kMarginDlu) + icon + x(kGapDlu),
                 y(kMarginDlu) + textHeight + y(kGapDlu), textWidth, linkHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetWindowPos(d->noticeOk, nullptr, clientWidth - x(kMarginDlu) - buttonWidth,
               clientHeight - y(kMarginDlu) - buttonHeight, buttonWidth, buttonHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
  // Over its owner's middle, or the screen's when it has none.
  RECT over{};
  const HWND owner = GetWindow(window, GW_OWNER);
  if (owner == nullptr || !GetWindowRect(owner, &over)) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    over = monitor.rcWork;
  }
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(window, nullptr, over.left + ((over.right - over.left) - width) / 2,
               over.top + ((over.bottom - over.top) - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void ZINDialogPrivate::PrepareNotice(const std::u16string& text) {
  ZINToolkit::ApplyCatalogDirection(this);  // the text is in the catalog's language
  const bool hasLink = !noticeLinkText.empty();
  const bool withLink = hasLink && noticeLink != nullptr;
  // Without a link control the address is still there to read, as text under the text.
  const std::u16string shown = hasLink && !withLink ? text + u"\n\n" + noticeLinkText : text;
  SetWindowTextW(noticeText, reinterpret_cast<const wchar_t*>(shown.c_str()));
  if (noticeLink != nullptr) {
    // The whole address is the link's text; a link's markup holds no other '<'.
    const std::u16string markup = withLink ? u"<a>" + noticeLinkText + u"</a>" : std::u16string();
    SetWindowTextW(noticeLink, reinterpret_cast<const wchar_t*>(markup.c_str()));
    ShowWindow(noticeLink, withLink ? SW_SHOWNA : SW_HIDE);
  }
  LayoutNotice(this, shown, withLink);
  // A display begins: a dismissal from now on ends it.
  dismissed = false;
  displaying = true;
}

void ZINDialogPrivate::RunNotice() {
  // Modal: its owner takes no input meanwhile. It comes up in front of its owner, and takes the
  // keyboard only from its owner, never from another application.
  const HWND owner = GetWindow(hwnd, GW_OWNER);
  const bool ownerEnabled = owner != nullptr && IsWindowEnabled(owner);
  const bool ownerActive = owner != nullptr && GetForegroundWindow() == owner;
  if (ownerEnabled) {
    EnableWindow(owner, FALSE);
  }
  ShowWindow(hwnd, ownerActive ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (ownerActive) {
    SetFocus(noticeOk);
  }
  ZINToolkit::Pump(ZINToolkit::Clock::time_point::max(), nullptr, &dismissed);
  // The owner is enabled before the notice goes, so that the activation returns to it.
  if (ownerEnabled) {
    EnableWindow(owner, TRUE);
  }
  displaying = false;
  ShowWindow(hwnd, SW_HIDE);
}

void ZINDialogPrivate::EndNotice() {
  if (displaying) {
    dismissed = true;  // the notice's loop sees it before it waits again
  }
}
