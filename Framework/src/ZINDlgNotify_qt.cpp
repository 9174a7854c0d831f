#include "ZINFramework/ZINDlgNotify.h"

#include <QMessageBox>

#include "ZINDialogPrivate.h"

ZINDlgNotify::ZINDlgNotify(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(
          parent, name,
          new ZINDialogPrivate(ZINWidgetKind::kNotify, "ZINDlgNotify", parent, name.str(), style)) {
}

ZINDlgNotify::~ZINDlgNotify() = default;

int ZINDlgNotify::DisplayBlocked(const ZINUnicodeString& text, const ZINUnicodeString& title) {
  ZINDialogPrivate* d = GetPrivate();
  auto* box = static_cast<QMessageBox*>(d->widget.data());
  if (box == nullptr || d->modalDepth > 0) {
    return -1;
  }
  SetTitle(title);
  box->setText(QString::fromStdU16String(text.units()));
  // A window of its own: it does not inherit its parent's direction.
  box->setLayoutDirection(ZINToolkit::CatalogDirection());
  // The notice and its branch stay alive while its loop runs, whatever that loop delivers.
  ++d->modalDepth;
  ZINToolkit::Emit(ZINScript::EventKind::kNoticeShown, d->name, d->className);
  box->exec();
  --d->modalDepth;
  ZINToolkit::Emit(ZINScript::EventKind::kNoticeDismissed, d->name, d->className);
  BecameIdle();
  return 0;
}
