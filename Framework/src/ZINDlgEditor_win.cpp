#include "ZINFramework/ZINDlgEditor.h"

#include <windows.h>

#include "ZINDialogPrivate.h"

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

}  // namespace

int ZINDlgEditor::SetText(const ZINUnicodeString& text, int flags) {
  (void)flags;
  text_ = text;
  const HWND edit = GetPrivate()->hwnd;
  if (edit == nullptr) {
    return 0;
  }
  const std::u16string shown =
      (GetPrivate()->style & kMultiLine) != 0 ? WithCrLf(text_.units()) : text_.units();
  SetWindowTextW(edit, reinterpret_cast<const wchar_t*>(shown.c_str()));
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
