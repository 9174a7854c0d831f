// SPDX-License-Identifier: MIT
// The notice's Qt side: a QMessageBox, run by its own modal loop.
#include <QMessageBox>

#include "ZINDialogPrivate.h"

void ZINDialogPrivate::PrepareNotice(const std::u16string& text) {
  auto* box = static_cast<QMessageBox*>(widget.data());
  box->setText(QString::fromStdU16String(text));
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
