#include "ZINFramework/ZINDlgPushButton.h"

#include <windows.h>

#include "ZINDialogPrivate.h"

// A click, Space on the button and the toolkit's own activation all come to the dialog as the
// button's WM_COMMAND BN_CLICKED, which sends the activation notification.
ZINDlgPushButton::ZINDlgPushButton(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(parent, name,
                new ZINDialogPrivate(ZINWidgetKind::kPushButton, "ZINDlgPushButton", parent,
                                     name.str(), style)),
      activateNotification_("ZINDlgPushBActivateNotif") {}

ZINDlgPushButton::~ZINDlgPushButton() = default;

ZINNotification* ZINDlgPushButton::GetPushBActivateNotification() {
  return &activateNotification_;
}

int ZINDlgPushButton::SetDefault(bool isDefault) {
  const HWND button = GetPrivate()->hwnd;
  const HWND root = button != nullptr ? GetAncestor(button, GA_ROOT) : nullptr;
  ZINDialog* window = root != nullptr ? ZINToolkit::ToolkitWindowOf(root) : nullptr;
  if (window == nullptr) {
    return 0;
  }
  ZINDialogPrivate* top = window->GetPrivate();
  if (isDefault) {
    if (top->defaultButton != nullptr && top->defaultButton != button) {
      SendMessageW(top->defaultButton, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
    top->defaultButton = button;
    // The dialog manager's default: it draws the button so, and DM_GETDEFID names it.
    SendMessageW(root, DM_SETDEFID, static_cast<WPARAM>(GetPrivate()->controlId), 0);
    SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  } else if (top->defaultButton == button) {
    top->defaultButton = nullptr;
    SendMessageW(root, DM_SETDEFID, 0, 0);
    SendMessageW(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  return 0;
}
