// SPDX-License-Identifier: MIT
// The notice's Qt side: a QMessageBox, run by its own modal loop; a link shows as its informative
// text, a label whose link the mouse and the keyboard reach.
#include <QLabel>
#include <QMessageBox>

#include "ZINDialogPrivate.h"

namespace {

// The message box's label of its informative text, made by its first informative text.
QLabel* InformativeLabel(QMessageBox* box, const QString& shown) {
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (label->objectName() == QLatin1String("qt_msgbox_informativelabel") ||
        label->text() == shown) {
      return label;
    }
  }
  return nullptr;
}

}  // namespace

void ZINDialogPrivate::PrepareNotice(const std::u16string& text) {
  auto* box = static_cast<QMessageBox*>(widget.data());
  box->setText(QString::fromStdU16String(text));
  if (noticeLinkText.empty()) {
    box->setInformativeText(QString());
  } else {
    const QString address = QString::fromStdU16String(noticeLinkText).toHtmlEscaped();
    const QString shown = QStringLiteral("<a href=\"%1\">%1</a>").arg(address);
    box->setInformativeText(shown);
    if (noticeLink.isNull()) {
      noticeLink = InformativeLabel(box, shown);
      if (!noticeLink.isNull()) {
        // The toolkit's caller opens the address; the label never hands it to the desktop.
        noticeLink->setOpenExternalLinks(false);
        QObject::connect(noticeLink.data(), &QLabel::linkActivated, context.get(),
                         [this](const QString&) {
                           const std::function<void()> activated = onNoticeLink;
                           if (activated) {
                             activated();
                           }
                         });
      }
    }
    if (!noticeLink.isNull()) {
      noticeLink->setTextFormat(Qt::RichText);
      noticeLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
      noticeLink->setFocusPolicy(Qt::StrongFocus);  // a stop of its own for Tab
    }
  }
  // A window of its own: it does not inherit its parent's direction.
  box->setLayoutDirection(ZINToolkit::CatalogDirection());
}

void ZINDialogPrivate::RunNotice() {
  static_cast<QMessageBox*>(widget.data())->exec();
}

void ZINDialogPrivate::EndNotice() {
  auto* box = static_cast<QMessageBox*>(widget.data());
  if (box != nullptr && box->isVisible()) {
    box->done(QMessageBox::Ok);
  }
}
