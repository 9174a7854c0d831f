#include "ZINFramework/ZINDlgEditor.h"

#include <windows.h>

#include "ZINDialogPrivate.h"
#include "widgets/ZINTextLimit.h"

namespace {

// The edit control breaks lines at CR LF only: every other line end becomes one.
std::u16string WithCrLf(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u'\r') {
      out += u"\r\n";
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      }
    } else if (unit == u'\n') {
      out += u"\r\n";
    } else {
      out += unit;
    }
  }
  return out;
}

std::u16string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  const int got = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()),
                                 static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace

void ZINDlgEditor::UserEdited() {
  ZINDialogPrivate* d = GetPrivate();
  if (d->hwnd == nullptr) {
    return;
  }
  const bool multiLine = (d->style & kMultiLine) != 0;
  std::u16string now = WindowText(d->hwnd);
  std::size_t from = 0;
  std::size_t to = 0;
  // The limit is applied to the control's own text, whose line breaks are CR LF.
  const std::u16string before = multiLine ? WithCrLf(text_.units()) : text_.units();
  if (limit_ > 0 && ZINToolkit::ExcessOfEdit(before, now, limit_, measure_, &from, &to)) {
    // Removed as an edit of the person's would be; the caret stays after what was kept.
    d->settingText = true;
    SendMessageW(d->hwnd, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
    SendMessageW(d->hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    d->settingText = false;
    now = WindowText(d->hwnd);
  }
  text_ = ZINUnicodeString(ZINToolkit::PlainLineBreaks(now));
  SendNotification(&changeNotification_);
}

int ZINDlgEditor::SetText(const ZINUnicodeString& text, int flags) {
  (void)flags;
  text_ = text;
  const HWND edit = GetPrivate()->hwnd;
  if (edit == nullptr) {
    return 0;
  }
  const std::u16string shown =
      (GetPrivate()->style & kMultiLine) != 0 ? WithCrLf(text_.units()) : text_.units();
  GetPrivate()->settingText = true;
  SetWindowTextW(edit, reinterpret_cast<const wchar_t*>(shown.c_str()));
  GetPrivate()->settingText = false;
  // A long text shows its beginning.
  SendMessageW(edit, EM_SETSEL, 0, 0);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  ZINToolkit::Relayout(this);
  return 0;
}

int ZINDlgEditor::SetVisibleTextWidth(int characters) {
  if (characters < 1) {
    return -1;
  }
  GetPrivate()->visibleWidth = characters;
  ZINToolkit::Relayout(this);
  return 0;
}

int ZINDlgEditor::SetVisibleTextHeight(int lines) {
  if (lines < 1) {
    return -1;
  }
  ZINDialogPrivate* d = GetPrivate();
  // A single-line editor always shows its one line.
  d->visibleHeight = (d->style & kMultiLine) != 0 ? lines : 1;
  ZINToolkit::Relayout(this);
  return 0;
}
