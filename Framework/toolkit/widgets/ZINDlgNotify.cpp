#include "ZINFramework/ZINDlgNotify.h"

#include "ZINDialogPrivate.h"

ZINDlgNotify::ZINDlgNotify(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(
          parent, name,
          new ZINDialogPrivate(ZINWidgetKind::kNotify, "ZINDlgNotify", parent, name.str(), style)),
      linkNotification_(LinkActivateClassName()) {
  GetPrivate()->onNoticeLink = [this] { SendNotification(&linkNotification_); };
}

ZINDlgNotify::~ZINDlgNotify() {
  GetPrivate()->onNoticeLink = nullptr;
}

int ZINDlgNotify::SetLink(const ZINUnicodeString& link) {
  ZINDialogPrivate* d = GetPrivate();
  const std::u16string& units = link.units();
  if (d->modalDepth > 0 || units.find_first_of(u"<>") != std::u16string::npos) {
    return -1;
  }
  d->noticeLinkText = units;
  return 0;
}

ZINNotification* ZINDlgNotify::GetLinkActivateNotification() {
  return &linkNotification_;
}

const char* ZINDlgNotify::LinkActivateClassName() {
  return "ZINDlgNotifyLinkActivateNotif";
}

int ZINDlgNotify::DisplayBlocked(const ZINUnicodeString& text, const ZINUnicodeString& title) {
  ZINDialogPrivate* d = GetPrivate();
  if (!d->HasNative() || d->modalDepth > 0) {
    return -1;
  }
  SetTitle(title);
  d->noticeShownText = text.units();
  d->PrepareNotice(text.units());
  // The notice and its branch stay alive while its loop runs, whatever that loop delivers.
  ++d->modalDepth;
  ZINToolkit::Emit(ZINScript::EventKind::kNoticeShown, d->name, d->className);
  d->RunNotice();
  --d->modalDepth;
  ZINToolkit::Emit(ZINScript::EventKind::kNoticeDismissed, d->name, d->className);
  ZINToolkit::NoticeEnded(this);
  BecameIdle();
  return 0;
}
