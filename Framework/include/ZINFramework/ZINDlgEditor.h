#pragma once

#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A read-only text field whose text can be selected and copied. Style bit 0x80000 makes it a
// several-line text that wraps; without it the editor is a single line. Style bit 0x4000000 makes
// a single-line editor an identifier field: its columns are sized so that 30 of them show a whole
// identifier of the canonical form (8-4-4-4-12 hexadecimal digits, 36 characters) in the editor's
// font.
class ZINFW_EXPORT ZINDlgEditor : public ZINDialog {
 public:
  static constexpr std::uint64_t kMultiLine = 0x80000;
  static constexpr std::uint64_t kIdentifier = 0x4000000;

  ZINDlgEditor(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgEditor() override;

  // Shows `text`; `flags` is kept for compatibility and has no effect. Gives 0.
  int SetText(const ZINUnicodeString& text, int flags);
  const ZINUnicodeString& GetText() const { return text_; }

  // The visible size in columns and in lines. A column is an average character, an identifier
  // field's a thirtieth of the widest canonical identifier. Give 0, or -1 for a value below 1.
  int SetVisibleTextWidth(int characters);
  int SetVisibleTextHeight(int lines);

 private:
  ZINUnicodeString text_;
};
