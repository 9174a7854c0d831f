#include "ZINDialogPrivate.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "ZINCommonControls_win.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "channel/ZINInterfaceChannel.h"
#include "core/catalog/ZINCatalogLanguage.h"

namespace {

using ZINToolkit::Clock;

// The layout's measures in dialog units, after the Windows layout guidelines, so that they grow
// with the font.
constexpr int kMarginDlu = 7;
constexpr int kSpacingDlu = 4;
constexpr int kButtonHeightDlu = 14;
constexpr int kButtonMinWidthDlu = 50;
constexpr int kButtonPaddingDlu = 10;  // both sides of a button's text together
constexpr int kCheckHeightDlu = 10;
constexpr int kCheckGapDlu = 4;  // between a check box's box and its text
constexpr int kEditHeightDlu = 14;
constexpr int kProgressWidthDlu = 100;
constexpr int kProgressHeightDlu = 10;
constexpr int kNoticeTextWidthDlu = 220;  // a notice's text wraps at this width
constexpr int kNoticeGapDlu = 7;          // between a notice's icon and its text
// An editor whose visible size was not set shows this much.
constexpr int kDefaultLineCharacters = 20;
constexpr int kDefaultTextCharacters = 40;
constexpr int kDefaultTextLines = 4;

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A button's text is shown as given: '&' would otherwise mark a mnemonic and vanish.
std::u16string ButtonText(const std::u16string& title) {
  std::u16string text;
  for (const char16_t unit : title) {
    text += unit;
    if (unit == u'&') {
      text += u'&';
    }
  }
  return text;
}

// The text a control shows for `text` in its window's direction.
std::u16string ShownText(const std::u16string& text, HWND control) {
  return ZINToolkit::DirectionStyles(control) != 0 ? ZINToolkit::IsolateCounts(text) : text;
}

// The system's message font at `dpi`, the font that Windows' own message boxes use.
HFONT MakeMessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      return nullptr;
    }
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                            static_cast<int>(GetDpiForSystem()));
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

ZINDialogPrivate* PrivateOfWindow(HWND window) {
  return reinterpret_cast<ZINDialogPrivate*>(GetWindowLongPtrW(window, DWLP_USER));
}

ZINDialogPrivate* RootPrivate(const ZINDialogPrivate* d) {
  if (d->hwnd == nullptr) {
    return nullptr;
  }
  const HWND root = GetAncestor(d->hwnd, GA_ROOT);
  ZINDialog* window = root != nullptr ? ZINToolkit::ToolkitWindowOf(root) : nullptr;
  return window != nullptr ? window->GetPrivate() : nullptr;
}

// Takes `font` for a dialog or notice and its controls.
void UseFont(ZINDialogPrivate* d, HFONT font, bool owned) {
  if (d->ownsFont && d->font != nullptr && d->font != font) {
    DeleteObject(d->font);
  }
  d->font = font;
  d->ownsFont = owned;
  EnumChildWindows(
      d->hwnd,
      [](HWND child, LPARAM f) -> BOOL {
        SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(f), TRUE);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(font));
}

void RequestClose(ZINDialogPrivate* d) {
  if (d->kind == ZINWidgetKind::kNotify) {
    d->EndNotice();
    return;
  }
  const std::function<void()> request = d->closeRequest;
  if (request) {
    request();
  }
}

INT_PTR OnCommand(ZINDialogPrivate* d, WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  const auto control = reinterpret_cast<HWND>(lParam);
  if (d->kind == ZINWidgetKind::kNotify) {
    if (id == IDOK || id == IDCANCEL) {
      RequestClose(d);
    }
    return TRUE;
  }
  if (id == IDCANCEL && (control == nullptr || ZINToolkit::ObjectOf(control) == nullptr)) {
    RequestClose(d);  // Escape, through the dialog manager
    return TRUE;
  }
  if (code == EN_CHANGE && control != nullptr) {
    ZINDialog* object = ZINToolkit::ObjectOf(control);
    ZINDialogPrivate* editor = object != nullptr ? object->GetPrivate() : nullptr;
    if (editor != nullptr && editor->Editable() && !editor->settingText && editor->onUserEdit) {
      editor->onUserEdit();
    }
    return TRUE;
  }
  if (code == BN_CLICKED && control != nullptr && IsWindowEnabled(control)) {
    ZINDialog* object = ZINToolkit::ObjectOf(control);
    if (object != nullptr && object->GetPrivate()->kind == ZINWidgetKind::kPushButton) {
      auto* button = static_cast<ZINDlgPushButton*>(object);
      button->SendNotification(button->GetPushBActivateNotification());
    }
  }
  return TRUE;
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return FALSE;  // the focus stays where the user has it
  }
  ZINDialogPrivate* d = PrivateOfWindow(window);
  if (d == nullptr) {
    return FALSE;
  }
  switch (message) {
    case WM_COMMAND:
      return OnCommand(d, wParam, lParam);
    case WM_NOTIFY: {
      // A notice's link: a click, or Enter while it has the focus.
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // A link label's link, likewise.
      if (header->code == NM_CLICK || header->code == NM_RETURN) {
        ZINDialog* object = ZINToolkit::ObjectOf(header->hwndFrom);
        ZINDialogPrivate* label = object != nullptr ? object->GetPrivate() : nullptr;
        if (label != nullptr && label->kind == ZINWidgetKind::kLabel && label->linkControl) {
          const std::function<void()> activated = label->onLabelLink;
          if (activated) {
            activated();
          }
          return TRUE;
        }
      }
      if (d->kind == ZINWidgetKind::kNotify && d->noticeLink != nullptr &&
          header->hwndFrom == d->noticeLink &&
          (header->code == NM_CLICK || header->code == NM_RETURN)) {
        const std::function<void()> activated = d->onNoticeLink;
        if (activated) {
          activated();
        }
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      RequestClose(d);
      return TRUE;
    case WM_QUERYENDSESSION:
      // The session may end: the dialogs end with it when it does (WM_ENDSESSION).
      SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) {
        // The window and `d` may be gone when this returns.
        ZINToolkit::EndSessionAndWait();
      }
      return FALSE;
    case WM_SETFONT:
      UseFont(d, reinterpret_cast<HFONT>(wParam), false);
      ZINToolkit::Relayout(ZINToolkit::ObjectOf(window));
      return TRUE;
    case WM_GETFONT:
      SetWindowLongPtrW(window, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(d->font));
      return TRUE;
    case WM_DPICHANGED: {
      // Moved to a screen of another resolution: the font of that resolution, and the layout
      // in dialog units follows it.
      if (HFONT font = MakeMessageFont(HIWORD(wParam))) {
        UseFont(d, font, true);
      }
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      ZINToolkit::Relayout(ZINToolkit::ObjectOf(window));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

HWND CreateDialogWindow(HWND owner, ZINDialogPrivate* d) {
  // An empty dialog template: the controls are made and placed by the toolkit.
  struct alignas(4) Template {
    DLGTEMPLATE header;
    WORD menu, windowClass, title;
  } dialogTemplate{};
  dialogTemplate.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialogTemplate.header.dwExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  return CreateDialogIndirectParamW(ZINToolkit::ThisModule(), &dialogTemplate.header, owner,
                                    DialogProc, reinterpret_cast<LPARAM>(d));
}

// A several-line editor passes Tab and Escape on to the dialog, and Enter too unless the person
// types into it: the toolkit's loop gives an editable one its Enter itself.
LRESULT CALLBACK DialogKeysEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR) {
  if (message == WM_GETDLGCODE) {
    return DefSubclassProc(window, message, wParam, lParam) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
  }
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, DialogKeysEditProc, 1);
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

HWND MakeControl(HWND host, const wchar_t* windowClass, DWORD style, DWORD exStyle, int id,
                 HFONT font) {
  HWND control = CreateWindowExW(exStyle | ZINToolkit::DirectionStyles(host), windowClass, L"",
                                 WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, host,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 ZINToolkit::ThisModule(), nullptr);
  if (control != nullptr && font != nullptr) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return control;
}

// Measures how the dialog's font sets `text` (several lines where it holds line breaks), no wider
// than `wrapWidth` when that is above 0.
SIZE TextExtent(HDC dc, const std::u16string& text, int wrapWidth, bool prefixes) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  RECT rect{0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
  UINT format = DT_CALCRECT | DT_EXPANDTABS | (prefixes ? 0 : DT_NOPREFIX);
  if (wrapWidth > 0) {
    format |= DT_WORDBREAK;
  }
  if (!text.empty()) {
    DrawTextW(dc, Wide(text), static_cast<int>(text.size()), &rect, format);
  }
  return SIZE{rect.right - rect.left, std::max<LONG>(rect.bottom - rect.top, metrics.tmHeight)};
}

struct Metrics {
  HDC dc;
  SIZE base;  // the dialog's base units
  TEXTMETRICW text;
  UINT dpi;
  int X(int dlu) const { return MulDiv(dlu, base.cx, 4); }
  int Y(int dlu) const { return MulDiv(dlu, base.cy, 8); }
};

// An identifier field's column in the dialog's font: the widest identifier, set with the widest
// of its digits, over the columns that show it.
int IdentifierColumnWidth(const Metrics& m) {
  char16_t widest = ZINToolkit::kIdentifierDigits[0];
  LONG widestWidth = 0;
  for (const char16_t digit : ZINToolkit::kIdentifierDigits) {
    SIZE extent{};
    if (digit != u'\0' && GetTextExtentPoint32W(m.dc, Wide(std::u16string(1, digit)), 1, &extent) &&
        extent.cx > widestWidth) {
      widest = digit;
      widestWidth = extent.cx;
    }
  }
  const std::u16string identifier = ZINToolkit::IdentifierOf(widest);
  SIZE extent{};
  GetTextExtentPoint32W(m.dc, Wide(identifier), static_cast<int>(identifier.size()), &extent);
  return ZINToolkit::IdentifierColumnWidth(extent.cx, static_cast<int>(m.text.tmAveCharWidth));
}

// The size a widget needs to show all of its text (or icon) as its kind lays it out.
SIZE PreferredSize(ZINDialog* object, const Metrics& m) {
  ZINDialogPrivate* d = object->GetPrivate();
  const int edge = GetSystemMetricsForDpi(SM_CXEDGE, m.dpi);
  switch (d->kind) {
    case ZINWidgetKind::kLabel: {
      if (d->hasIcon) {
        const int icon = GetSystemMetricsForDpi(SM_CXICON, m.dpi);
        return SIZE{icon, icon};
      }
      if (d->wrapWidth > 0) {
        // Exactly that wide, in as many lines as the text needs there (a static control wraps
        // at word boundaries as DrawText does).
        const int width = d->wrapWidth * static_cast<int>(m.text.tmAveCharWidth);
        return SIZE{width, TextExtent(m.dc, object->GetTitle().units(), width, false).cy};
      }
      return TextExtent(m.dc, object->GetTitle().units(), 0, false);
    }
    case ZINWidgetKind::kPushButton: {
      const SIZE text = TextExtent(m.dc, ButtonText(object->GetTitle().units()), 0, true);
      const int icon = d->icon != nullptr ? GetSystemMetricsForDpi(SM_CXSMICON, m.dpi) + m.X(2) : 0;
      return SIZE{std::max<LONG>(m.X(kButtonMinWidthDlu), text.cx + icon + m.X(kButtonPaddingDlu)),
                  std::max<LONG>(m.Y(kButtonHeightDlu), text.cy + m.Y(6))};
    }
    case ZINWidgetKind::kCheckButton: {
      const SIZE text = TextExtent(m.dc, ButtonText(object->GetTitle().units()), 0, true);
      const int box = GetSystemMetricsForDpi(SM_CXMENUCHECK, m.dpi);
      return SIZE{box + m.X(kCheckGapDlu) + text.cx, std::max<LONG>(m.Y(kCheckHeightDlu), text.cy)};
    }
    case ZINWidgetKind::kEditor: {
      const auto* editor = static_cast<const ZINDlgEditor*>(object);
      const DWORD margins = static_cast<DWORD>(SendMessageW(d->hwnd, EM_GETMARGINS, 0, 0));
      const int chrome = 2 * edge + LOWORD(margins) + HIWORD(margins);
      const bool multiLine = (d->style & ZINDlgEditor::kMultiLine) != 0;
      if (multiLine) {
        const int characters = d->visibleWidth > 0 ? d->visibleWidth : kDefaultTextCharacters;
        const int lines = d->visibleHeight > 0 ? d->visibleHeight : kDefaultTextLines;
        // Whole lines only: room for exactly the lines asked for, never a cut one.
        // A few pixels more: the control keeps a little room inside its frame.
        return SIZE{characters * m.text.tmAveCharWidth + chrome +
                        GetSystemMetricsForDpi(SM_CXVSCROLL, m.dpi) + 4,
                    lines * m.text.tmHeight + 2 * edge + 4};
      }
      const int characters = d->visibleWidth > 0 ? d->visibleWidth : kDefaultLineCharacters;
      const int column = (d->style & ZINDlgEditor::kIdentifier) != 0
                             ? IdentifierColumnWidth(m)
                             : static_cast<int>(m.text.tmAveCharWidth);
      // Read-only: the whole text shows, however long. One the person types into keeps its
      // size, and scrolls.
      const SIZE text =
          d->Editable() ? SIZE{0, 0} : TextExtent(m.dc, editor->GetText().units(), 0, false);
      return SIZE{std::max<LONG>(characters * column, text.cx + 2) + chrome,
                  std::max<LONG>(m.Y(kEditHeightDlu), m.text.tmHeight + 2 * edge + 2)};
    }
    case ZINWidgetKind::kProgressBar:
      return SIZE{m.X(kProgressWidthDlu), m.Y(kProgressHeightDlu)};
    case ZINWidgetKind::kDialog:
    case ZINWidgetKind::kNotify:
      break;
  }
  return SIZE{0, 0};
}

// Sizes of the columns (or rows) of a grid: each at least as large as its single-span items, and
// those spanning several share what they lack equally.
struct Span {
  int first, count, size;
};
std::vector<int> TrackSizes(int tracks, const std::vector<Span>& spans, int spacing) {
  std::vector<int> sizes(static_cast<std::size_t>(tracks), 0);
  for (const Span& s : spans) {
    if (s.count == 1) {
      sizes[s.first] = std::max(sizes[s.first], s.size);
    }
  }
  for (const Span& s : spans) {
    if (s.count == 1) {
      continue;
    }
    int have = spacing * (s.count - 1);
    for (int i = 0; i < s.count; ++i) {
      have += sizes[s.first + i];
    }
    const int lacking = s.size - have;
    if (lacking > 0) {
      for (int i = 0; i < s.count; ++i) {
        sizes[s.first + i] += lacking / s.count + (i < lacking % s.count ? 1 : 0);
      }
    }
  }
  return sizes;
}

// The placement of an item of size `size` in a cell from `start`, `length` long: both sides
// stretch it, one side sticks it there, none centres it.
void Justify(bool low, bool high, int start, int length, int size, int* position, int* extent) {
  if (low && high) {
    *position = start;
    *extent = length;
    return;
  }
  *extent = std::min(size, length);
  if (low) {
    *position = start;
  } else if (high) {
    *position = start + length - *extent;
  } else {
    *position = start + (length - *extent) / 2;
  }
}

void LayoutDialog(ZINDialog* dialog) {
  ZINDialogPrivate* d = dialog->GetPrivate();
  if (d->hwnd == nullptr) {
    return;
  }
  HDC dc = GetDC(d->hwnd);
  const HGDIOBJ oldFont = d->font != nullptr ? SelectObject(dc, d->font) : nullptr;
  Metrics m{dc, ZINToolkit::BaseUnits(d->hwnd, d->font), {}, ZINToolkit::DpiOf(d->hwnd)};
  GetTextMetricsW(dc, &m.text);

  struct Item {
    ZINDialogPrivate* d;
    SIZE size;
  };
  std::vector<Item> items;
  int columns = 0, rows = 0;
  for (ZINDialog* child : d->children) {
    ZINDialogPrivate* c = child->GetPrivate();
    // A hidden widget takes no room, as in Qt's grid.
    if (!c->placed || c->hwnd == nullptr || c->hiddenByUser) {
      continue;
    }
    items.push_back(Item{c, PreferredSize(child, m)});
    columns = std::max(columns, c->column + c->columnsSpanned);
    rows = std::max(rows, c->row + c->rowsSpanned);
  }
  if (oldFont != nullptr) {
    SelectObject(dc, oldFont);
  }
  ReleaseDC(d->hwnd, dc);

  const int margin = m.X(kMarginDlu);
  const int marginY = m.Y(kMarginDlu);
  const int spacing = m.X(kSpacingDlu);
  const int spacingY = m.Y(kSpacingDlu);
  std::vector<Span> across, down;
  for (const Item& item : items) {
    across.push_back(Span{item.d->column, item.d->columnsSpanned, static_cast<int>(item.size.cx)});
    down.push_back(Span{item.d->row, item.d->rowsSpanned, static_cast<int>(item.size.cy)});
  }
  const std::vector<int> widths = TrackSizes(columns, across, spacing);
  const std::vector<int> heights = TrackSizes(rows, down, spacingY);
  // Tracks that hold nothing take neither room nor spacing.
  std::vector<int> x(static_cast<std::size_t>(columns) + 1, margin);
  std::vector<bool> usedColumn(static_cast<std::size_t>(columns), false);
  std::vector<bool> usedRow(static_cast<std::size_t>(rows), false);
  for (const Item& item : items) {
    for (int i = 0; i < item.d->columnsSpanned; ++i) {
      usedColumn[item.d->column + i] = true;
    }
    for (int i = 0; i < item.d->rowsSpanned; ++i) {
      usedRow[item.d->row + i] = true;
    }
  }
  int at = margin;
  for (int c = 0; c < columns; ++c) {
    x[c] = at;
    if (usedColumn[c]) {
      at += widths[c] + spacing;
    }
  }
  x[columns] = at;
  const int clientWidth = (columns > 0 ? at - spacing : at) + margin;
  std::vector<int> y(static_cast<std::size_t>(rows) + 1, marginY);
  at = marginY;
  for (int r = 0; r < rows; ++r) {
    y[r] = at;
    if (usedRow[r]) {
      at += heights[r] + spacingY;
    }
  }
  y[rows] = at;
  const int clientHeight = (rows > 0 ? at - spacingY : at) + marginY;

  for (const Item& item : items) {
    const ZINDialogPrivate* c = item.d;
    const int left = x[c->column];
    const int lastColumn = c->column + c->columnsSpanned - 1;
    const int width = x[lastColumn] + widths[lastColumn] - left;
    const int top = y[c->row];
    const int lastRow = c->row + c->rowsSpanned - 1;
    const int height = y[lastRow] + heights[lastRow] - top;
    int px, pw, py, ph;
    Justify((c->justification & ZINDlg::kStickLeft) != 0,
            (c->justification & ZINDlg::kStickRight) != 0, left, width,
            static_cast<int>(item.size.cx), &px, &pw);
    Justify((c->justification & ZINDlg::kStickTop) != 0,
            (c->justification & ZINDlg::kStickBottom) != 0, top, height,
            static_cast<int>(item.size.cy), &py, &ph);
    SetWindowPos(c->hwnd, nullptr, px, py, pw, ph, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(d->hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(d->hwnd, GWL_EXSTYLE)), m.dpi);
  SetWindowPos(d->hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsDecisionKey(WPARAM key) {
  return key == VK_RETURN || key == VK_SPACE || key == VK_ESCAPE;
}

bool GuardActive(const ZINDialogPrivate* d) {
  return d->guardStarted && Clock::now() - d->shownAt < std::chrono::milliseconds(d->guardMs);
}

// Enter presses the push button it is typed into, as the dialog manager does; typed into any
// other control (or the window itself) it presses the default button, except into an editor the
// person types into (TypedEnter). The focus alone does not make a button the default.
void PressForEnter(ZINDialog* dialog, HWND target) {
  ZINDialog* typedInto = ZINToolkit::ObjectOf(target);
  HWND button = dialog->GetPrivate()->defaultButton;
  if (typedInto != nullptr && typedInto->GetPrivate()->kind == ZINWidgetKind::kPushButton &&
      IsWindowEnabled(target)) {
    button = target;
  }
  if (button == nullptr || !IsWindowEnabled(button)) {
    return;
  }
  if (ZINDialog* object = ZINToolkit::ObjectOf(button)) {
    ZINToolkit::Activate(object);
  }
}

// The editable editor `target`, or null.
ZINDialogPrivate* EditableEditor(HWND target) {
  ZINDialog* object = ZINToolkit::ObjectOf(target);
  ZINDialogPrivate* d = object != nullptr ? object->GetPrivate() : nullptr;
  return d != nullptr && d->Editable() && IsWindowEnabled(target) ? d : nullptr;
}

// Enter typed into an editable editor: a new line in a several-line one, the next control after a
// single-line one. The key's character is given here, so that it never reaches the dialog
// manager, which would press the default button with it.
void TypedEnter(ZINDialogPrivate* editor, HWND root, const MSG& message) {
  if (message.message != WM_KEYDOWN) {
    return;  // the character of a key already handled
  }
  if ((editor->style & ZINDlgEditor::kMultiLine) != 0) {
    DispatchMessageW(&message);
    SendMessageW(editor->hwnd, WM_CHAR, L'\r', message.lParam);
  } else {
    SendMessageW(root, WM_NEXTDLGCTL, 0, FALSE);
  }
}

}  // namespace

void ZINDialogPrivate::CreateNative(ZINDialog* parent) {
  // The windows and controls of version 6, whatever the program's manifest.
  const ZINCommonControlsScope commonControls;
  ZINDialogPrivate* parentPrivate = parent != nullptr ? parent->GetPrivate() : nullptr;
  const HWND parentWindow = parentPrivate != nullptr ? parentPrivate->hwnd : nullptr;
  const HWND root = parentWindow != nullptr ? GetAncestor(parentWindow, GA_ROOT) : nullptr;
  switch (kind) {
    case ZINWidgetKind::kDialog:
    case ZINWidgetKind::kNotify: {
      guardMs = ZINToolkit::KeyGuardMs();
      hwnd = CreateDialogWindow(kind == ZINWidgetKind::kNotify ? root : nullptr, this);
      if (hwnd == nullptr) {
        return;
      }
      if (HFONT made = MakeMessageFont(ZINToolkit::DpiOf(hwnd))) {
        font = made;
        ownsFont = true;
      }
      if (kind == ZINWidgetKind::kNotify) {
        ZINToolkit::MakeNoticeControls(this);
      }
      return;
    }
    default:
      break;
  }
  // Controls live in their dialog's window; one made without a dialog waits, hidden, in the
  // interface channel's window.
  const HWND host = root != nullptr ? root : ZINToolkit::ChannelWindow();
  if (host == nullptr) {
    return;
  }
  ZINDialog* window = root != nullptr ? ZINToolkit::ToolkitWindowOf(root) : nullptr;
  ZINDialogPrivate* top = window != nullptr ? window->GetPrivate() : nullptr;
  controlId = top != nullptr ? top->nextControlId++ : 100;
  HFONT controlFont = top != nullptr ? top->font : nullptr;
  const wchar_t* windowClass = WC_STATICW;
  const bool wantsLink = kind == ZINWidgetKind::kLabel && (style & ZINDlgLabel::kLink) != 0;
  DWORD controlStyle = 0;
  DWORD exStyle = 0;
  switch (kind) {
    case ZINWidgetKind::kLabel:
      if (wantsLink) {
        windowClass = WC_LINK;
        controlStyle = WS_TABSTOP | LWS_NOPREFIX;
      } else {
        controlStyle = SS_LEFT | SS_NOPREFIX;
      }
      break;
    case ZINWidgetKind::kEditor:
      windowClass = WC_EDITW;
      exStyle = WS_EX_CLIENTEDGE;
      controlStyle =
          WS_TABSTOP | (Editable() ? 0 : ES_READONLY) |
          ((style & ZINDlgEditor::kMultiLine) != 0 ? ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL
                                                   : ES_AUTOHSCROLL);
      if (Editable() && (style & ZINDlgEditor::kMultiLine) != 0) {
        controlStyle |= ES_WANTRETURN;  // Enter starts a new line
      }
      break;
    case ZINWidgetKind::kCheckButton:
      windowClass = WC_BUTTONW;
      controlStyle = BS_AUTOCHECKBOX | WS_TABSTOP;
      break;
    case ZINWidgetKind::kPushButton:
      windowClass = WC_BUTTONW;
      controlStyle = BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case ZINWidgetKind::kProgressBar:
      windowClass = PROGRESS_CLASSW;
      break;
    case ZINWidgetKind::kDialog:
    case ZINWidgetKind::kNotify:
      break;
  }
  hwnd = MakeControl(host, windowClass, controlStyle, exStyle, controlId, controlFont);
  if (hwnd == nullptr && wantsLink) {
    // A system without the link control: the label shows its text, without the link.
    linkControl = false;
    hwnd = MakeControl(host, WC_STATICW, SS_LEFT | SS_NOPREFIX, exStyle, controlId, controlFont);
  } else {
    linkControl = wantsLink;
  }
  if (hwnd != nullptr && kind == ZINWidgetKind::kEditor &&
      (style & ZINDlgEditor::kMultiLine) != 0) {
    SetWindowSubclass(hwnd, DialogKeysEditProc, 1, 0);
  }
}

void ZINDialogPrivate::DestroyNative() {
  if (hwnd != nullptr) {
    const HWND window = hwnd;
    if (kind == ZINWidgetKind::kPushButton) {
      if (ZINDialogPrivate* top = RootPrivate(this);
          top != nullptr && top->defaultButton == window) {
        top->defaultButton = nullptr;
      }
    }
    ZINDialogPrivate* top = kind == ZINWidgetKind::kDialog || kind == ZINWidgetKind::kNotify
                                ? nullptr
                                : RootPrivate(this);
    if (kind == ZINWidgetKind::kDialog || kind == ZINWidgetKind::kNotify) {
      SetWindowLongPtrW(window, DWLP_USER, 0);
    }
    hwnd = nullptr;
    DestroyWindow(window);
    // A placed widget that goes leaves its room to the others, unless its dialog goes too.
    if (top != nullptr && placed && !top->tearingDown && top->hwnd != nullptr) {
      ZINToolkit::Relayout(ZINToolkit::ObjectOf(top->hwnd));
    }
  }
  for (HICON* owned : {&icon, &noticeImage}) {
    if (*owned != nullptr) {
      DestroyIcon(*owned);
      *owned = nullptr;
    }
  }
  if (ownsFont && font != nullptr) {
    DeleteObject(font);
  }
  font = nullptr;
}

void ZINDialogPrivate::DropQueued() {
  // Whatever is queued for the object holds its life token, which goes with it; the dialog's
  // widgets going now need no layout any more.
  tearingDown = true;
}

void ZINDialogPrivate::ApplyTitle(const std::u16string& title) {
  if (hwnd == nullptr) {
    return;
  }
  switch (kind) {
    case ZINWidgetKind::kDialog:
    case ZINWidgetKind::kNotify:
      SetWindowTextW(hwnd, Wide(title));
      break;
    case ZINWidgetKind::kLabel:
      if (hasIcon) {
        // A label shows either its text or its icon.
        SendMessageW(hwnd, STM_SETICON, 0, 0);
        const LONG_PTR labelStyle = GetWindowLongPtrW(hwnd, GWL_STYLE);
        SetWindowLongPtrW(hwnd, GWL_STYLE,
                          (labelStyle & ~static_cast<LONG_PTR>(SS_TYPEMASK | SS_CENTERIMAGE)) |
                              SS_LEFT | SS_NOPREFIX);
        hasIcon = false;
      }
      if (linkControl) {
        // The link control's text is markup: the part the link was given for between <a> and
        // </a>; the label's titles hold no '<' of their own (SetTitleWithLink refuses them).
        std::size_t from = 0;
        std::size_t length = 0;
        const std::u16string shown = LinkOf(title, &from, &length)
                                         ? ShownText(title.substr(0, from), hwnd) + u"<a>" +
                                               ShownText(title.substr(from, length), hwnd) +
                                               u"</a>" +
                                               ShownText(title.substr(from + length), hwnd)
                                         : ShownText(title, hwnd);
        SetWindowTextW(hwnd, Wide(shown));
      } else {
        SetWindowTextW(hwnd, Wide(ShownText(title, hwnd)));
      }
      break;
    case ZINWidgetKind::kCheckButton:
    case ZINWidgetKind::kPushButton:
      SetWindowTextW(hwnd, Wide(ShownText(ButtonText(title), hwnd)));
      break;
    case ZINWidgetKind::kEditor:
    case ZINWidgetKind::kProgressBar:
      return;  // an editor shows its text, a bar its figures, not a title
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  if (ZINDialog* object = ZINToolkit::ObjectOf(hwnd)) {
    ZINToolkit::Relayout(object);
  }
}

bool ZINDialogPrivate::HasNative() const {
  return hwnd != nullptr;
}

bool ZINDialogPrivate::NativeShown() const {
  return hwnd != nullptr && IsWindowVisible(hwnd);
}

bool ZINDialogPrivate::NativeEnabled() const {
  return hwnd != nullptr && IsWindowEnabled(hwnd);
}

bool ZINDialogPrivate::NativeIsDefault() const {
  if (kind != ZINWidgetKind::kPushButton || hwnd == nullptr) {
    return false;
  }
  const ZINDialogPrivate* top = RootPrivate(this);
  return top != nullptr && top->defaultButton == hwnd;
}

bool ZINDialogPrivate::NativeGeometry(int* x, int* y, int* width, int* height) const {
  if (hwnd == nullptr) {
    return false;
  }
  RECT rect{};
  if (kind == ZINWidgetKind::kDialog || kind == ZINWidgetKind::kNotify) {
    GetClientRect(hwnd, &rect);
  } else {
    GetWindowRect(hwnd, &rect);
    // Two points: a mirrored window gives its rectangle back with its sides in order.
    MapWindowPoints(nullptr, GetAncestor(hwnd, GA_ROOT), reinterpret_cast<POINT*>(&rect), 2);
  }
  *x = std::min(rect.left, rect.right);
  *y = std::min(rect.top, rect.bottom);
  *width = std::abs(rect.right - rect.left);
  *height = std::abs(rect.bottom - rect.top);
  return true;
}

bool ZINDialogPrivate::NativeTextFit(const std::u16string& text, int* needed, int* room) const {
  if (hwnd == nullptr || kind != ZINWidgetKind::kEditor) {
    return false;
  }
  // The edit control's formatting rectangle is where its text is drawn.
  RECT format{};
  SendMessageW(hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  *room = format.right - format.left;
  HDC dc = GetDC(hwnd);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  LONG widest = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) {
      end = text.size();
    }
    SIZE extent{};
    if (end > start) {
      GetTextExtentPoint32W(dc, Wide(text) + start, static_cast<int>(end - start), &extent);
    }
    widest = std::max(widest, extent.cx);
    start = end + 1;
  }
  if (old != nullptr) {
    SelectObject(dc, old);
  }
  ReleaseDC(hwnd, dc);
  *needed = static_cast<int>(widest) + 1;  // the caret after the text
  return true;
}

void ZINDialogPrivate::SetCloseRequest(std::function<void()> request) {
  closeRequest = std::move(request);
}

void ZINDialogPrivate::QueueWithoutChannel(std::function<void()> task) {
  ZINToolkit::AddTimer(Clock::now(), std::move(task));
}

namespace ZINToolkit {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

UINT DpiOf(HWND window) {
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
  return dpi != 0 ? dpi : GetDpiForSystem();
}

// What makes a window right to left: its own coordinates mirrored, and its text read from the
// right.
constexpr LONG_PTR kRightToLeftStyles = WS_EX_LAYOUTRTL | WS_EX_RTLREADING;

DWORD DirectionStyles(HWND window) {
  const bool mirrored =
      window != nullptr && (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  return mirrored ? static_cast<DWORD>(kRightToLeftStyles) : 0;
}

void ApplyCatalogDirection(ZINDialogPrivate* window) {
  if (window->hwnd == nullptr) {
    return;
  }
  const bool rightToLeft = ZINCatalogLanguage::IsRightToLeft(ZINCatalogLanguage::InUse());
  if ((DirectionStyles(window->hwnd) != 0) == rightToLeft) {
    return;
  }
  const auto flip = [rightToLeft](HWND hwnd) {
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                      rightToLeft ? exStyle | kRightToLeftStyles : exStyle & ~kRightToLeftStyles);
  };
  flip(window->hwnd);
  // The controls made so far follow (a check box's box and an editor's scroll bar go to the
  // other side); their places are given again by the layout, in the mirrored coordinates.
  for (HWND child = GetWindow(window->hwnd, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    flip(child);
  }
  // Texts already shown are shown again for the new direction (their counts isolated or not).
  std::vector<ZINDialog*> pending(window->children.begin(), window->children.end());
  while (!pending.empty()) {
    ZINDialog* child = pending.back();
    pending.pop_back();
    ZINDialogPrivate* o = child->GetPrivate();
    const bool textWidget = o->kind == ZINWidgetKind::kPushButton ||
                            o->kind == ZINWidgetKind::kCheckButton ||
                            (o->kind == ZINWidgetKind::kLabel && !o->hasIcon);
    if (textWidget) {
      o->ApplyTitle(child->GetTitle().units());
    }
    pending.insert(pending.end(), o->children.begin(), o->children.end());
  }
  RedrawWindow(window->hwnd, nullptr, nullptr,
               RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void MakeNoticeControls(ZINDialogPrivate* d) {
  d->noticeIcon = MakeControl(d->hwnd, WC_STATICW, SS_ICON | SS_CENTERIMAGE, 0, -1, d->font);
  const int icon = GetSystemMetricsForDpi(SM_CXICON, DpiOf(d->hwnd));
  d->noticeImage = ZINToolkit::LoadSystemIcon(IDI_INFORMATION, icon);
  SendMessageW(d->noticeIcon, STM_SETICON, reinterpret_cast<WPARAM>(d->noticeImage), 0);
  d->noticeText = MakeControl(d->hwnd, WC_STATICW, SS_LEFT | SS_NOPREFIX, 0, -1, d->font);
  d->noticeOk = MakeControl(d->hwnd, WC_BUTTONW, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, IDOK, d->font);
  SetWindowTextW(d->noticeOk, L"OK");
  SendMessageW(d->hwnd, DM_SETDEFID, IDOK, 0);
  // After OK in the tab order; shown only for a display with a link. Null where the system has no
  // link control: the address is then shown as text.
  d->noticeLink = MakeControl(d->hwnd, WC_LINK, WS_TABSTOP | LWS_NOPREFIX, 0, -1, d->font);
  if (d->noticeLink != nullptr) {
    ShowWindow(d->noticeLink, SW_HIDE);
  }
}

HICON LoadSystemIcon(const wchar_t* which, int size) {
  // comctl32's scaled-down loader (Vista on) where the library has it, else the system's own
  // size of the icon.
  using LoadScaled = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  static const LoadScaled loadScaled = [] {
    const HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    return comctl != nullptr ? reinterpret_cast<LoadScaled>(reinterpret_cast<void*>(
                                   GetProcAddress(comctl, "LoadIconWithScaleDown")))
                             : nullptr;
  }();
  HICON icon = nullptr;
  if (loadScaled != nullptr && SUCCEEDED(loadScaled(nullptr, which, size, size, &icon))) {
    return icon;
  }
  const HICON shared = LoadIconW(nullptr, which);
  return shared != nullptr ? CopyIcon(shared) : nullptr;
}

SIZE BaseUnits(HWND window, HFONT font) {
  HDC dc = GetDC(window);
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE alphabet{};
  // The average width of the letters, rounded, as the dialog manager takes it.
  GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
  if (old != nullptr) {
    SelectObject(dc, old);
  }
  ReleaseDC(window, dc);
  return SIZE{(alphabet.cx / 26 + 1) / 2, metrics.tmHeight};
}

ZINDialog* ObjectOf(HWND hwnd) {
  if (hwnd == nullptr) {
    return nullptr;
  }
  for (ZINDialog* object : LiveObjects()) {
    if (object->GetPrivate()->hwnd == hwnd) {
      return object;
    }
  }
  return nullptr;
}

ZINDialog* ToolkitWindowOf(HWND root) {
  ZINDialog* object = ObjectOf(root);
  if (object == nullptr) {
    return nullptr;
  }
  const ZINWidgetKind kind = object->GetPrivate()->kind;
  return kind == ZINWidgetKind::kDialog || kind == ZINWidgetKind::kNotify ? object : nullptr;
}

void Activate(ZINDialog* button) {
  const ZINDialogPrivate* d = button->GetPrivate();
  if (d->hwnd == nullptr) {
    return;
  }
  SendMessageW(GetParent(d->hwnd), WM_COMMAND, MAKEWPARAM(d->controlId, BN_CLICKED),
               reinterpret_cast<LPARAM>(d->hwnd));
}

void Relayout(ZINDialog* object) {
  ZINDialog* dialog = object;
  while (dialog != nullptr && dialog->GetPrivate()->kind != ZINWidgetKind::kDialog) {
    dialog = dialog->GetParentDialog();
  }
  if (dialog != nullptr && !dialog->GetPrivate()->tearingDown) {
    LayoutDialog(dialog);
  }
}

void ProcessMessage(MSG& message) {
  const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  ZINDialog* window = root != nullptr ? ToolkitWindowOf(root) : nullptr;
  if (window != nullptr) {
    ZINDialogPrivate* d = window->GetPrivate();
    WPARAM key = 0;
    if (message.message == WM_KEYDOWN) {
      key = message.wParam;
    } else if (message.message == WM_CHAR) {
      key = message.wParam == L'\r'  ? VK_RETURN
            : message.wParam == L' ' ? VK_SPACE
            : message.wParam == 0x1b ? VK_ESCAPE
                                     : 0;
    }
    if (d->kind == ZINWidgetKind::kDialog && key != 0) {
      // Typed into an editable editor, Enter and Space are text, no decision; Escape still is one.
      ZINDialogPrivate* editor = key != VK_ESCAPE ? EditableEditor(message.hwnd) : nullptr;
      if (IsDecisionKey(key) && GuardActive(d) && editor == nullptr) {
        return;  // a key meant for another window takes no decision here
      }
      ZINDialog* typedInto = ObjectOf(message.hwnd);
      const bool onLink = typedInto != nullptr && typedInto->GetPrivate()->linkControl;
      if (key == VK_RETURN && !onLink) {  // a link takes its Enter through the dialog manager
        if (editor != nullptr) {
          TypedEnter(editor, root, message);
        } else if (message.message == WM_KEYDOWN) {
          PressForEnter(window, message.hwnd);
        }
        return;
      }
    }
    if (IsDialogMessageW(root, &message)) {
      return;
    }
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

bool Pump(Clock::time_point deadline, const std::function<bool()>* done, const bool* stop) {
  // How often the condition is looked at when no message wakes the loop: another thread may make
  // it true.
  constexpr auto kConditionPoll = std::chrono::milliseconds(5);
  for (;;) {
    RunDueTimers();
    if (done != nullptr && (*done)()) {
      return true;
    }
    if (stop != nullptr && *stop) {
      return false;
    }
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != WM_QUIT) {
        ProcessMessage(message);
      }
      continue;
    }
    // A message sent from another thread is handled inside PeekMessage, and may have asked the
    // loop to stop (a WM_CLOSE that dismisses a notice).
    if (stop != nullptr && *stop) {
      return false;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return done != nullptr && (*done)();
    }
    Clock::time_point wake = std::min(deadline, NextTimerDue());
    if (done != nullptr) {
      wake = std::min(wake, now + kConditionPoll);
    }
    DWORD timeout = INFINITE;
    if (wake != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
      timeout = static_cast<DWORD>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

void UpdateTabOrder(ZINDialog* parent) {
  if (parent == nullptr || parent->GetPrivate()->kind != ZINWidgetKind::kDialog) {
    return;
  }
  std::vector<ZINDialog*> placed;
  for (ZINDialog* child : parent->GetPrivate()->children) {
    const ZINDialogPrivate* d = child->GetPrivate();
    if (d->placed && d->hwnd != nullptr) {
      placed.push_back(child);
    }
  }
  std::sort(placed.begin(), placed.end(), [](const ZINDialog* a, const ZINDialog* b) {
    const ZINDialogPrivate* x = a->GetPrivate();
    const ZINDialogPrivate* y = b->GetPrivate();
    return std::tie(x->row, x->column, x->sequence) < std::tie(y->row, y->column, y->sequence);
  });
  // A screen reader names an editor by the text label just before it in the window order: each
  // field's caption is put there. Labels take no keyboard focus, so Tab still goes by the grid.
  std::vector<ZINDialog*> captionOf(placed.size(), nullptr);
  std::vector<ZINDialog*> captions;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const ZINDialogPrivate* field = placed[i]->GetPrivate();
    if (field->kind != ZINWidgetKind::kEditor && field->kind != ZINWidgetKind::kProgressBar) {
      continue;
    }
    ZINDialog* caption = CaptionOf(parent, field);
    if (caption != nullptr && caption->GetPrivate()->hwnd != nullptr &&
        std::find(captions.begin(), captions.end(), caption) == captions.end()) {
      captionOf[i] = caption;
      captions.push_back(caption);
    }
  }
  std::vector<ZINDialog*> ordered;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (std::find(captions.begin(), captions.end(), placed[i]) != captions.end()) {
      continue;  // goes just before its field
    }
    if (captionOf[i] != nullptr) {
      ordered.push_back(captionOf[i]);
    }
    ordered.push_back(placed[i]);
  }
  HWND after = HWND_TOP;
  for (ZINDialog* object : ordered) {
    const HWND window = object->GetPrivate()->hwnd;
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = window;
  }
}

void NameFields(ZINDialog* window) {
  UpdateTabOrder(window);
}

void PrepareWindow(ZINDialog* window) {
  ApplyCatalogDirection(window->GetPrivate());
  Relayout(window);
  NameFields(window);
}

}  // namespace ZINToolkit
