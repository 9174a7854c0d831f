#pragma once

#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A modal notice with a title, a text and an OK button, shown over its parent.
class ZINFW_EXPORT ZINDlgNotify : public ZINDialog {
 public:
  ZINDlgNotify(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgNotify() override;

  // Shows the notice and returns when the user has dismissed it; the event loop runs meanwhile.
  // Gives 0, or -1 when it is already shown.
  int DisplayBlocked(const ZINUnicodeString& text, const ZINUnicodeString& title);
};
