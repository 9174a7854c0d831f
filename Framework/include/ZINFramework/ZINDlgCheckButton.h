#pragma once

#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A check box. No notification is sent when the user toggles it.
class ZINFW_EXPORT ZINDlgCheckButton : public ZINDialog {
 public:
  ZINDlgCheckButton(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgCheckButton() override;

  // ZINDlg::kChecked or ZINDlg::kUnchecked.
  std::uint32_t GetState() const;
  // `state` ZINDlg::kChecked or kUnchecked; `flags` has no effect. Gives 0, or -1 for another
  // state.
  int SetState(std::uint32_t state, int flags);
};
