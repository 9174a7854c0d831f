#include "ZINFramework/ZINDlgCheckButton.h"

#include "ZINDialogPrivate.h"

ZINDlgCheckButton::ZINDlgCheckButton(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(parent, name,
                new ZINDialogPrivate(ZINWidgetKind::kCheckButton, "ZINDlgCheckButton", parent,
                                     name.str(), style)) {}

ZINDlgCheckButton::~ZINDlgCheckButton() = default;
