#include "ZINTextLimit.h"

#include <algorithm>

namespace {

bool IsHigh(char16_t unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

bool IsLow(char16_t unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

// The units of the character that starts at `at`: a surrogate pair and a CR LF are two.
std::size_t CharacterUnits(const std::u16string& text, std::size_t at) {
  if (at + 1 < text.size() &&
      ((IsHigh(text[at]) && IsLow(text[at + 1])) || (text[at] == u'\r' && text[at + 1] == u'\n'))) {
    return 2;
  }
  return 1;
}

std::size_t CharacterSize(const std::u16string& text, std::size_t at, std::size_t units,
                          ZINDlgEditor::Measure measure) {
  if (measure == ZINDlgEditor::Measure::kCodePoints) {
    return 1;
  }
  const char16_t unit = text[at];
  if (unit == u'\r' || unit == u'\n') {
    return 1;  // sent as one '\n'
  }
  if (units == 2) {
    return 4;  // a pair: a code point above U+FFFF
  }
  if (unit < 0x80) {
    return 1;
  }
  if (unit < 0x800) {
    return 2;
  }
  return 3;  // the rest of the first plane, and a lone surrogate's U+FFFD
}

std::size_t MeasureRange(const std::u16string& text, std::size_t from, std::size_t to,
                         ZINDlgEditor::Measure measure) {
  std::size_t size = 0;
  for (std::size_t at = from; at < to;) {
    const std::size_t units = std::min(CharacterUnits(text, at), to - at);
    size += CharacterSize(text, at, units, measure);
    at += units;
  }
  return size;
}

// True when a character of `text` spans the boundary before unit `at`.
bool SplitsCharacter(const std::u16string& text, std::size_t at) {
  return at > 0 && at < text.size() &&
         ((IsHigh(text[at - 1]) && IsLow(text[at])) ||
          (text[at - 1] == u'\r' && text[at] == u'\n'));
}

}  // namespace

namespace ZINToolkit {

std::size_t MeasureText(const std::u16string& text, ZINDlgEditor::Measure measure) {
  return MeasureRange(text, 0, text.size(), measure);
}

bool ExcessOfEdit(const std::u16string& before, const std::u16string& after, std::size_t most,
                  ZINDlgEditor::Measure measure, std::size_t* from, std::size_t* to) {
  if (MeasureText(after, measure) <= most) {
    return false;
  }
  // What the edit put in lies between what it left alone at the start and at the end.
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t start = 0;
  while (start < shorter && before[start] == after[start]) {
    ++start;
  }
  std::size_t tail = 0;
  while (tail < shorter - start &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  std::size_t end = after.size() - tail;
  if (SplitsCharacter(after, start)) {
    --start;
  }
  if (SplitsCharacter(after, end)) {
    ++end;
  }
  const std::size_t kept =
      MeasureRange(after, 0, start, measure) + MeasureRange(after, end, after.size(), measure);
  std::size_t keep = start;
  if (kept <= most) {
    std::size_t size = kept;
    while (keep < end) {
      const std::size_t units = std::min(CharacterUnits(after, keep), end - keep);
      const std::size_t next = CharacterSize(after, keep, units, measure);
      if (size + next > most) {
        break;
      }
      size += next;
      keep += units;
    }
  }
  if (keep >= end) {
    return false;
  }
  *from = keep;
  *to = end;
  return true;
}

std::u16string PlainLineBreaks(const std::u16string& text) {
  std::u16string plain;
  plain.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == u'\r') {
      plain += u'\n';
      if (at + 1 < text.size() && text[at + 1] == u'\n') {
        ++at;
      }
    } else {
      plain += text[at];
    }
  }
  return plain;
}

}  // namespace ZINToolkit
