#include "ZINFramework/ZINDlgLabel.h"

#include "ZINDialogPrivate.h"

ZINDlgLabel::ZINDlgLabel(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(
          parent, name,
          new ZINDialogPrivate(ZINWidgetKind::kLabel, "ZINDlgLabel", parent, name.str(), style)) {}

ZINDlgLabel::~ZINDlgLabel() = default;
