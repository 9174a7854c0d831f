#pragma once

#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A push button; a press (click, Space, or Enter on the default button) sends its activation
// notification from the button.
class ZINFW_EXPORT ZINDlgPushButton : public ZINDialog {
 public:
  ZINDlgPushButton(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgPushButton() override;

  ZINNotification* GetPushBActivateNotification();

  // Makes this the button that Enter presses in its dialog (or no longer). Gives 0.
  int SetDefault(bool isDefault);

 private:
  ZINNotification activateNotification_;
};
