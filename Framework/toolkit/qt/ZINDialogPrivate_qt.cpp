#include "ZINDialogPrivate.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "channel/ZINInterfaceChannel.h"
#include "core/catalog/ZINCatalogLanguage.h"

namespace {

// Marks the native widget of an editable editor, whose keys are text.
constexpr const char* kTypesTextProperty = "zinTypesText";

bool IsDecisionKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
         key == Qt::Key_Escape;
}

// A button's text is shown as given: '&' would otherwise mark a mnemonic and vanish.
QString ButtonText(const std::u16string& title) {
  QString text = QString::fromStdU16String(title);
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  return text;
}

// The text a widget shows for `title` in its current direction.
QString ShownText(QString text, const QWidget* widget) {
  return widget->layoutDirection() == Qt::RightToLeft
             ? QString::fromStdU16String(ZINToolkit::IsolateCounts(text.toStdU16String()))
             : text;
}

// What a label shows for `title`: the text as it is, or in a link label, markup the toolkit writes
// around the text escaped, with its link's part as a link.
QString LabelText(const ZINDialogPrivate* d, const std::u16string& title, const QWidget* widget) {
  if ((d->style & ZINDlgLabel::kLink) == 0) {
    return ShownText(QString::fromStdU16String(title), widget);
  }
  const auto escaped = [widget](const std::u16string& part) {
    return ShownText(QString::fromStdU16String(part), widget).toHtmlEscaped();
  };
  std::size_t from = 0;
  std::size_t length = 0;
  if (!d->LinkOf(title, &from, &length)) {
    return escaped(title);
  }
  return escaped(title.substr(0, from)) + QStringLiteral("<a href=\"#\">") +
         escaped(title.substr(from, length)) + QStringLiteral("</a>") +
         escaped(title.substr(from + length));
}

ZINKeyGuard* GuardOf(ZINDialog* object) {
  for (ZINDialog* o = object; o != nullptr; o = o->GetParentDialog()) {
    if (o->GetPrivate() != nullptr && o->GetPrivate()->keyGuard) {
      return o->GetPrivate()->keyGuard.get();
    }
  }
  return nullptr;
}

}  // namespace

ZINKeyGuard::ZINKeyGuard() : durationMs_(ZINToolkit::KeyGuardMs()) {}

bool ZINKeyGuard::Active() const {
  return shownAt_.isValid() && shownAt_.elapsed() < durationMs_;
}

bool ZINKeyGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && Active()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Typed into an editable editor, Enter and Space are text, no decision; Escape still is one.
    const bool typed = key != Qt::Key_Escape && watched->property(kTypesTextProperty).toBool();
    if (IsDecisionKey(key) && !typed) {
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

ZINQtDialog::ZINQtDialog() : QDialog(nullptr) {}

void ZINQtDialog::reject() {
  // Escape: the owner decides; the dialog stays.
  const std::function<void()> request = onCloseRequest;
  if (request) {
    request();
  }
}

void ZINQtDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  const std::function<void()> request = onCloseRequest;
  if (request) {
    request();
  }
}

ZINQtPushButton::ZINQtPushButton(QWidget* parent) : QPushButton(parent) {
  // Only the button made default is drawn as the default and takes Enter from the other widgets.
  setAutoDefault(false);
}

void ZINQtPushButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();  // the key guard has let the key through by now
    return;
  }
  QPushButton::keyPressEvent(event);
}

ZINQtLineEdit::ZINQtLineEdit(QWidget* parent) : QLineEdit(parent) {}

void ZINQtLineEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    focusNextChild();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void ZINDialogPrivate::CreateNative(ZINDialog* parent) {
  context = std::make_unique<QObject>();
  QWidget* parentWidget = parent != nullptr && parent->GetPrivate() != nullptr
                              ? parent->GetPrivate()->widget.data()
                              : nullptr;
  switch (kind) {
    case ZINWidgetKind::kDialog: {
      auto* dialog = new ZINQtDialog();
      // Shown over whatever the user works in, without taking the keyboard from it.
      dialog->setAttribute(Qt::WA_ShowWithoutActivating);
      new QGridLayout(dialog);
      keyGuard = std::make_unique<ZINKeyGuard>();
      dialog->installEventFilter(keyGuard.get());
      widget = dialog;
      break;
    }
    case ZINWidgetKind::kLabel: {
      auto* label = new QLabel(parentWidget);
      if ((style & ZINDlgLabel::kLink) != 0) {
        // Its own words and the link, as markup the toolkit writes (ApplyTitle); the link is
        // the label's to tell, never opened by Qt.
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        QObject::connect(label, &QLabel::linkActivated, context.get(), [this](const QString&) {
          if (onLabelLink) {
            onLabelLink();
          }
        });
      } else {
        label->setTextFormat(Qt::PlainText);
      }
      widget = label;
      break;
    }
    case ZINWidgetKind::kEditor: {
      // The person's edits reach the editor object; the toolkit's own (SetText, the limit) not.
      const auto edited = [this] {
        if (!settingText && onUserEdit) {
          onUserEdit();
        }
      };
      if ((style & ZINDlgEditor::kMultiLine) != 0) {
        auto* editor = new QPlainTextEdit(parentWidget);
        if (Editable()) {
          editor->setTabChangesFocus(true);  // Tab leaves it; a tab is never typed into it
          QObject::connect(editor, &QPlainTextEdit::textChanged, context.get(), edited);
        } else {
          editor->setReadOnly(true);
          editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        widget = editor;
      } else if (Editable()) {
        auto* editor = new ZINQtLineEdit(parentWidget);
        QObject::connect(editor, &QLineEdit::textEdited, context.get(), edited);
        widget = editor;
      } else {
        auto* editor = new QLineEdit(parentWidget);
        editor->setReadOnly(true);
        widget = editor;
      }
      if (Editable()) {
        widget->setProperty(kTypesTextProperty, true);
      }
      break;
    }
    case ZINWidgetKind::kCheckButton:
      widget = new QCheckBox(parentWidget);
      break;
    case ZINWidgetKind::kPushButton:
      widget = new ZINQtPushButton(parentWidget);
      break;
    case ZINWidgetKind::kProgressBar: {
      auto* bar = new QProgressBar(parentWidget);
      bar->setTextVisible(false);  // the figures are told by a label beside it
      widget = bar;
      break;
    }
    case ZINWidgetKind::kNotify: {
      auto* box = new QMessageBox(parentWidget);
      box->setIcon(QMessageBox::Information);
      box->setStandardButtons(QMessageBox::Ok);
      box->setTextFormat(Qt::PlainText);
      widget = box;
      break;
    }
  }
  // Found by its toolkit name; a screen reader names it by its text (Qt's own accessible names).
  widget->setObjectName(QString::fromStdString(name));
  if (kind != ZINWidgetKind::kDialog && kind != ZINWidgetKind::kNotify) {
    if (ZINKeyGuard* guard = GuardOf(parent)) {
      widget->installEventFilter(guard);
    }
    if (parentWidget != nullptr && parentWidget->isVisible()) {
      widget->show();
    }
  }
}

void ZINDialogPrivate::DestroyNative() {
  context.reset();
  delete widget.data();
}

void ZINDialogPrivate::DropQueued() {
  context.reset();
}

bool ZINDialogPrivate::HasNative() const {
  return !widget.isNull();
}

bool ZINDialogPrivate::NativeShown() const {
  return !widget.isNull() && widget->isVisible();
}

bool ZINDialogPrivate::NativeEnabled() const {
  return !widget.isNull() && widget->isEnabled();
}

bool ZINDialogPrivate::NativeIsDefault() const {
  const auto* button = qobject_cast<const QPushButton*>(widget.data());
  return button != nullptr && button->isDefault();
}

bool ZINDialogPrivate::NativeGeometry(int* x, int* y, int* width, int* height) const {
  const QWidget* shown = widget.data();
  if (shown == nullptr) {
    return false;
  }
  const QPoint at = shown->isWindow() ? QPoint(0, 0) : shown->mapTo(shown->window(), QPoint(0, 0));
  *x = at.x();
  *y = at.y();
  *width = shown->width();
  *height = shown->height();
  return true;
}

bool ZINDialogPrivate::NativeTextFit(const std::u16string& text, int* needed, int* room) const {
  const QString shown = QString::fromStdU16String(text);
  if (const auto* line = qobject_cast<const QLineEdit*>(widget.data())) {
    // As QLineEdit lays its text out: the style's contents rectangle less the text margins and
    // its own margin on each side; the text's natural width and a pixel for the caret.
    QStyleOptionFrame option;
    option.initFrom(line);
    option.rect = line->rect();
    option.lineWidth = line->hasFrame()
                           ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    const QRect contents = line->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, line)
                               .marginsRemoved(line->textMargins());
    constexpr int kLineEditInnerMargin = 2;
    *room = contents.width() - 2 * kLineEditInnerMargin;
    QTextLayout layout(shown, line->font());
    layout.beginLayout();
    QTextLine first = layout.createLine();
    layout.endLayout();
    *needed = (first.isValid() ? qRound(first.naturalTextWidth()) : 0) + 1;
    return true;
  }
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget.data())) {
    const QFontMetrics metrics(edit->font());
    int widest = 0;
    for (const QString& part : shown.split(QLatin1Char('\n'))) {
      widest = std::max(widest, metrics.horizontalAdvance(part));
    }
    *needed = widest + 1;
    *room = edit->viewport()->width() - 2 * static_cast<int>(edit->document()->documentMargin());
    return true;
  }
  return false;
}

void ZINDialogPrivate::SetCloseRequest(std::function<void()> request) {
  if (auto* dialog = dynamic_cast<ZINQtDialog*>(widget.data())) {
    dialog->onCloseRequest = std::move(request);
  }
}

void ZINDialogPrivate::QueueWithoutChannel(std::function<void()> task) {
  if (context) {
    QMetaObject::invokeMethod(context.get(), std::move(task), Qt::QueuedConnection);
  }
}

void ZINDialogPrivate::ApplyTitle(const std::u16string& title) {
  if (widget.isNull()) {
    return;
  }
  switch (kind) {
    case ZINWidgetKind::kDialog:
    case ZINWidgetKind::kNotify:
      widget->setWindowTitle(QString::fromStdU16String(title));
      break;
    case ZINWidgetKind::kLabel:
      static_cast<QLabel*>(widget.data())->setText(LabelText(this, title, widget.data()));
      hasIcon = false;  // a label shows either its text or its icon
      break;
    case ZINWidgetKind::kCheckButton:
    case ZINWidgetKind::kPushButton:
      static_cast<QAbstractButton*>(widget.data())
          ->setText(ShownText(ButtonText(title), widget.data()));
      break;
    case ZINWidgetKind::kEditor:
    case ZINWidgetKind::kProgressBar:
      break;  // an editor shows its text, a bar its figures, not a title
  }
}

namespace ZINToolkit {

QGridLayout* Grid(ZINDialogPrivate* d) {
  if (d->widget.isNull()) {
    return nullptr;
  }
  if (auto* grid = qobject_cast<QGridLayout*>(d->widget->layout())) {
    return grid;
  }
  if (d->widget->layout() != nullptr) {
    return nullptr;
  }
  return new QGridLayout(d->widget.data());
}

bool OnInterfaceThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application == nullptr || QThread::currentThread() == application->thread();
}

Qt::LayoutDirection CatalogDirection() {
  return ZINCatalogLanguage::IsRightToLeft(ZINCatalogLanguage::InUse()) ? Qt::RightToLeft
                                                                        : Qt::LeftToRight;
}

void NameFields(ZINDialog* window) {
  const std::vector<ZINDialog*>& children = window->GetPrivate()->children;
  for (ZINDialog* child : children) {
    ZINDialogPrivate* field = child->GetPrivate();
    const bool isField =
        field->kind == ZINWidgetKind::kEditor || field->kind == ZINWidgetKind::kProgressBar;
    if (!isField || !field->placed || field->widget.isNull()) {
      continue;
    }
    if (ZINDialog* caption = CaptionOf(window, field)) {
      static_cast<QLabel*>(caption->GetPrivate()->widget.data())->setBuddy(field->widget.data());
      field->widget->setAccessibleName(QString());  // Qt names a label's buddy by the label
    } else {
      field->widget->setAccessibleName(QString::fromStdU16String(window->GetTitle().units()));
    }
  }
}

void PrepareWindow(ZINDialog* window) {
  ZINDialogPrivate* d = window->GetPrivate();
  if (d->widget.isNull()) {
    return;
  }
  const Qt::LayoutDirection direction = CatalogDirection();
  if (d->widget->layoutDirection() != direction) {
    d->widget->setLayoutDirection(direction);  // the grid mirrors, the children follow
    // Texts already applied are shown again for the new direction; icons stay.
    std::vector<ZINDialog*> pending(d->children.begin(), d->children.end());
    while (!pending.empty()) {
      ZINDialog* object = pending.back();
      pending.pop_back();
      ZINDialogPrivate* o = object->GetPrivate();
      const bool textWidget = o->kind == ZINWidgetKind::kPushButton ||
                              o->kind == ZINWidgetKind::kCheckButton ||
                              (o->kind == ZINWidgetKind::kLabel && !o->hasIcon);
      if (textWidget) {
        o->ApplyTitle(object->GetTitle().units());
      }
      pending.insert(pending.end(), o->children.begin(), o->children.end());
    }
  }
  NameFields(window);
}

void UpdateTabOrder(ZINDialog* parent) {
  if (parent == nullptr) {
    return;
  }
  std::vector<ZINDialogPrivate*> placed;
  for (ZINDialog* child : parent->GetPrivate()->children) {
    ZINDialogPrivate* d = child->GetPrivate();
    if (d->placed && !d->widget.isNull() && (d->widget->focusPolicy() & Qt::TabFocus) != 0) {
      placed.push_back(d);
    }
  }
  std::sort(placed.begin(), placed.end(), [](const ZINDialogPrivate* a, const ZINDialogPrivate* b) {
    return std::tie(a->row, a->column, a->sequence) < std::tie(b->row, b->column, b->sequence);
  });
  for (std::size_t i = 1; i < placed.size(); ++i) {
    QWidget::setTabOrder(placed[i - 1]->widget.data(), placed[i]->widget.data());
  }
}

}  // namespace ZINToolkit
