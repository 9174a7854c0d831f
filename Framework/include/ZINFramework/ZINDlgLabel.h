#pragma once

#include <cstddef>
#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A text or icon label inside a dialog. Style bit kLink lets its text hold a link.
class ZINFW_EXPORT ZINDlgLabel : public ZINDialog {
 public:
  static constexpr std::uint64_t kLink = 0x1;

  ZINDlgLabel(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgLabel() override;

  // The label takes `characters` average characters across and wraps its text at word
  // boundaries to that width, in as many lines as it needs. Gives 0, or -1 for a value below 1.
  int SetWrapWidth(int characters);

  // A label made with kLink: shows `title` with its units [from, from + length) as a link.
  // Activating the link (a click, or the keyboard once the focus is on it) sends the link
  // notification from the label. Gives 0, or -1 for a label without kLink, a part outside the
  // title, or a title holding '<' or '>' (which the Win32 link control would read as markup).
  int SetTitleWithLink(const ZINUnicodeString& title, std::size_t from, std::size_t length);
  ZINNotification* GetLinkActivateNotification();

 private:
  ZINNotification linkNotification_;
};
