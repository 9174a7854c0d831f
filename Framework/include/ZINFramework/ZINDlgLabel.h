#pragma once

#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A text or icon label inside a dialog.
class ZINFW_EXPORT ZINDlgLabel : public ZINDialog {
 public:
  ZINDlgLabel(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgLabel() override;

  // The label takes `characters` average characters across and wraps its text at word
  // boundaries to that width, in as many lines as it needs. Gives 0, or -1 for a value below 1.
  int SetWrapWidth(int characters);
};
