#include "ZINFramework/ZINDlgEditor.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "ZINDialogPrivate.h"
#include "widgets/ZINTextLimit.h"

namespace {

// Room around the text that the frame and the document margins take, in pixels.
int HorizontalChrome(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
    return 2 * edit->frameWidth() + 2 * static_cast<int>(edit->document()->documentMargin()) +
           edit->contentsMargins().left() + edit->contentsMargins().right();
  }
  const auto* line = static_cast<const QLineEdit*>(widget);
  const QMargins text = line->textMargins();
  const QMargins contents = line->contentsMargins();
  // QLineEdit keeps a small horizontal margin inside its frame besides these.
  constexpr int kLineEditInnerMargin = 2;
  constexpr int kFrame = 2;
  return text.left() + text.right() + contents.left() + contents.right() +
         2 * (kLineEditInnerMargin + kFrame);
}

// A column of the editor: the font's average character, or an identifier field's own.
int ColumnWidth(const ZINDialogPrivate* d, const QFontMetrics& metrics) {
  if ((d->style & ZINDlgEditor::kIdentifier) == 0 || (d->style & ZINDlgEditor::kMultiLine) != 0) {
    return metrics.averageCharWidth();
  }
  const QFontMetricsF exact(metrics);
  char16_t widest = ZINToolkit::kIdentifierDigits[0];
  for (const char16_t digit : ZINToolkit::kIdentifierDigits) {
    if (digit != u'\0' &&
        exact.horizontalAdvance(QChar(digit)) > exact.horizontalAdvance(QChar(widest))) {
      widest = digit;
    }
  }
  const QString identifier = QString::fromStdU16String(ZINToolkit::IdentifierOf(widest));
  return ZINToolkit::IdentifierColumnWidth(exact.horizontalAdvance(identifier),
                                           metrics.averageCharWidth());
}

// The text the person sees, each line break as '\n'. The document's own text, not toPlainText(),
// which would also turn no-break spaces into spaces; one unit for each position of the document.
std::u16string NativeText(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
    std::u16string text = edit->document()->toRawText().toStdU16String();
    for (char16_t& unit : text) {
      if (unit == QChar::ParagraphSeparator || unit == QChar::LineSeparator) {
        unit = u'\n';
      }
    }
    return text;
  }
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
    return line->text().toStdU16String();
  }
  return {};
}

}  // namespace

void ZINDlgEditor::UserEdited() {
  ZINDialogPrivate* d = GetPrivate();
  QWidget* widget = d->widget.data();
  std::u16string now = NativeText(widget);
  std::size_t from = 0;
  std::size_t to = 0;
  if (limit_ > 0 && ZINToolkit::ExcessOfEdit(text_.units(), now, limit_, measure_, &from, &to)) {
    // Removed as an edit of the person's would be, so that undo still works and the caret stays
    // after what was kept.
    d->settingText = true;
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
      QTextCursor cursor(edit->document());
      cursor.setPosition(static_cast<int>(from));
      cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
      line->setSelection(static_cast<int>(from), static_cast<int>(to - from));
      line->del();
    }
    d->settingText = false;
    now = NativeText(widget);
  }
  text_ = ZINUnicodeString(now);
  SendNotification(&changeNotification_);
}

int ZINDlgEditor::SetText(const ZINUnicodeString& text, int flags) {
  (void)flags;
  text_ = text;
  QWidget* widget = GetPrivate()->widget.data();
  const QString shown = QString::fromStdU16String(text_.units());
  ZINDialogPrivate* d = GetPrivate();
  d->settingText = true;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    edit->setPlainText(shown);
    if (!d->Editable()) {
      // A screen reader gets the whole text, also what is scrolled out of view.
      edit->setAccessibleDescription(shown);
    }
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(shown);
    line->setCursorPosition(0);  // a long text shows its beginning
  }
  d->settingText = false;
  return 0;
}

int ZINDlgEditor::SetVisibleTextWidth(int characters) {
  if (characters < 1) {
    return -1;
  }
  ZINDialogPrivate* d = GetPrivate();
  d->visibleWidth = characters;
  if (QWidget* widget = d->widget.data()) {
    const QFontMetrics metrics(widget->font());
    widget->setMinimumWidth(ColumnWidth(d, metrics) * characters + HorizontalChrome(widget));
  }
  return 0;
}

int ZINDlgEditor::SetVisibleTextHeight(int lines) {
  if (lines < 1) {
    return -1;
  }
  ZINDialogPrivate* d = GetPrivate();
  // A single-line editor always shows its one line.
  d->visibleHeight = qobject_cast<QPlainTextEdit*>(d->widget.data()) != nullptr ? lines : 1;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(d->widget.data())) {
    const QFontMetrics metrics(edit->font());
    const int height =
        metrics.lineSpacing() * lines + 2 * static_cast<int>(edit->document()->documentMargin()) +
        2 * edit->frameWidth() + edit->contentsMargins().top() + edit->contentsMargins().bottom();
    edit->setFixedHeight(height);
  }
  return 0;
}
