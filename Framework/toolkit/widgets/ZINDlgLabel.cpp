#include "ZINFramework/ZINDlgLabel.h"

#include "ZINDialogPrivate.h"

ZINDlgLabel::ZINDlgLabel(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(
          parent, name,
          new ZINDialogPrivate(ZINWidgetKind::kLabel, "ZINDlgLabel", parent, name.str(), style)),
      linkNotification_("ZINDlgLabelLinkActivateNotif") {
  GetPrivate()->onLabelLink = [this] { SendNotification(&linkNotification_); };
}

ZINDlgLabel::~ZINDlgLabel() {
  GetPrivate()->onLabelLink = nullptr;
}

int ZINDlgLabel::SetTitleWithLink(const ZINUnicodeString& title, std::size_t from,
                                  std::size_t length) {
  ZINDialogPrivate* d = GetPrivate();
  const std::u16string& units = title.units();
  if ((d->style & kLink) == 0 || from > units.size() || length > units.size() - from ||
      units.find_first_of(u"<>") != std::u16string::npos) {
    return -1;
  }
  d->linkTitle = units;
  d->linkFrom = from;
  d->linkLength = length;
  return SetTitle(title);
}

ZINNotification* ZINDlgLabel::GetLinkActivateNotification() {
  return &linkNotification_;
}
