#pragma once

#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A modal notice with a title, a text and an OK button, shown over its parent; optionally with a
// link under its text.
class ZINFW_EXPORT ZINDlgNotify : public ZINDialog {
 public:
  ZINDlgNotify(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgNotify() override;

  // Shows the notice and returns when the user has dismissed it; the event loop runs meanwhile.
  // Gives 0, or -1 when it is already shown.
  int DisplayBlocked(const ZINUnicodeString& text, const ZINUnicodeString& title);

  // Shows `link` as a link under the text from the next display on (empty: no link). Activating
  // it (a click, or Enter once the keyboard focus is on it) sends the link notification from the
  // notice, which stays up. Gives 0, or -1 while the notice is shown or for a link that holds '<'
  // or '>' (which no address holds unescaped, and the Win32 link control would read as markup).
  int SetLink(const ZINUnicodeString& link);
  ZINNotification* GetLinkActivateNotification();
  // The class name of every notice's link notification, for a registration that takes the link
  // of whichever notice is shown.
  static const char* LinkActivateClassName();

 private:
  ZINNotification linkNotification_;
};
