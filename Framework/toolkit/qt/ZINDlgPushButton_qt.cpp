#include "ZINFramework/ZINDlgPushButton.h"

#include <QPushButton>

#include "ZINDialogPrivate.h"

namespace {

QPushButton* ButtonOf(const ZINDialog* object) {
  return static_cast<QPushButton*>(object->GetPrivate()->widget.data());
}

}  // namespace

ZINDlgPushButton::ZINDlgPushButton(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(parent, name,
                new ZINDialogPrivate(ZINWidgetKind::kPushButton, "ZINDlgPushButton", parent,
                                     name.str(), style)),
      activateNotification_("ZINDlgPushBActivateNotif") {
  // The object's context, not the button, receives the signal: it goes first when the object is
  // deleted, so a click can never reach a half-destroyed command.
  QObject::connect(ButtonOf(this), &QPushButton::clicked, GetPrivate()->context.get(),
                   [this] { SendNotification(&activateNotification_); });
}

ZINDlgPushButton::~ZINDlgPushButton() {
  if (QPushButton* button = ButtonOf(this)) {
    QObject::disconnect(button, nullptr, GetPrivate()->context.get(), nullptr);
  }
}

ZINNotification* ZINDlgPushButton::GetPushBActivateNotification() {
  return &activateNotification_;
}

int ZINDlgPushButton::SetDefault(bool isDefault) {
  if (QPushButton* button = ButtonOf(this)) {
    button->setAutoDefault(isDefault);
    button->setDefault(isDefault);
  }
  return 0;
}
