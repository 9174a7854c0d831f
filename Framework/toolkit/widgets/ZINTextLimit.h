// SPDX-License-Identifier: MIT
// What an editor's text limit counts, and what of an edit that went past it is cut off: the same
// rule for every backend, on the text as the native control holds it (a Win32 edit control's line
// breaks are CR LF, Qt's '\n').
#pragma once

#include <cstddef>
#include <string>

#include "ZINFramework/ZINDlgEditor.h"

namespace ZINToolkit {

// The size of `text` as `measure` counts it: a line break (CR LF, CR or LF) is one character; a
// lone surrogate counts as the U+FFFD it would be sent as.
std::size_t MeasureText(const std::u16string& text, ZINDlgEditor::Measure measure);

// An edit turned `before` into `after`. When `after` is larger than `most`, gives true and the
// units [*from, *to) of `after` to remove: the end of what the edit put in, at whole characters
// (never inside a surrogate pair or a CR LF), so that the rest fits (or, when `before` did not
// fit either, all the edit put in). False when `after` fits.
bool ExcessOfEdit(const std::u16string& before, const std::u16string& after, std::size_t most,
                  ZINDlgEditor::Measure measure, std::size_t* from, std::size_t* to);

// `text` with each CR LF or lone CR as '\n', as GetText gives it.
std::u16string PlainLineBreaks(const std::u16string& text);

}  // namespace ZINToolkit
