#pragma once

#include <cstddef>
#include <cstdint>

#include "ZINFramework/ZINDialog.h"

// A text field. Without kEditable it is read-only: its text can be selected and copied. Style bit
// 0x80000 makes it a several-line text that wraps; without it the editor is a single line. Style
// bit 0x4000000 makes a single-line editor an identifier field: its columns are sized so that 30
// of them show a whole identifier of the canonical form (8-4-4-4-12 hexadecimal digits, 36
// characters) in the editor's font.
//
// With kEditable the person can type into it. Enter in a several-line editor starts a new line,
// in a single-line one it moves the focus on to the next control: in neither does it press a
// button. Space is typed, never a press; Tab leaves the editor, Escape goes on to the window.
class ZINFW_EXPORT ZINDlgEditor : public ZINDialog {
 public:
  static constexpr std::uint64_t kMultiLine = 0x80000;
  static constexpr std::uint64_t kIdentifier = 0x4000000;
  static constexpr std::uint64_t kEditable = 0x200000;

  // How SetTextLimit counts a text. A line break counts as one character, '\n'.
  enum class Measure {
    kCodePoints,  // Unicode code points (a surrogate pair is one)
    kUtf8Bytes,   // the bytes of its UTF-8 form
  };

  ZINDlgEditor(ZINDialog* parent, const ZINString& name, std::uint64_t style);
  ~ZINDlgEditor() override;

  // Shows `text`; `flags` is kept for compatibility and has no effect. Sends no change
  // notification. Gives 0.
  int SetText(const ZINUnicodeString& text, int flags);
  // What the editor shows: the text set, or as the person has typed it; line breaks are '\n'.
  const ZINUnicodeString& GetText() const { return text_; }

  // The visible size in columns and in lines. A column is an average character, an identifier
  // field's a thirtieth of the widest canonical identifier. Give 0, or -1 for a value below 1.
  int SetVisibleTextWidth(int characters);
  int SetVisibleTextHeight(int lines);

  // Editable editors: the editor refuses text beyond `most` as `measure` counts it; what is typed
  // or pasted past it is cut at a whole character (never inside a surrogate pair). 0: no limit.
  // Gives 0, or -1 for an editor that is not editable.
  int SetTextLimit(std::size_t most, Measure measure);

  // The notification an editable editor sends each time the person has changed its text (typed,
  // pasted, cut, deleted), once the limit has been applied; SetText never sends it.
  ZINNotification* GetTextChangeNotification();

 private:
  // The native editor's text changed by the person: the limit is applied, the text taken, the
  // notification sent. Backend.
  void UserEdited();

  ZINUnicodeString text_;
  ZINNotification changeNotification_;
  std::size_t limit_ = 0;
  Measure measure_ = Measure::kCodePoints;
};
