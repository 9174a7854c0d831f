#pragma once

#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A text or icon label inside a dialog.
class ZINFW_EXPORT ZINDlgLabel : public ZINDialog {
 public:
  ZINDlgLabel(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgLabel() override;
};
