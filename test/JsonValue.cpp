/*
 * Turns JSON text into a JsonValue tree by recursive descent, with one cursor that moves forward
 * through the text. Document starts Value at the root, and Value picks the rule from the first
 * character and calls itself for members and elements. A false from any step ends the whole parse,
 * so nothing rewinds the cursor or clears what was already stored.
 */
#include "JsonValue.h"

#include <cstdlib>

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  // Text left after the root value, other than white space, makes the document invalid: "1 2" is
  // refused.
  bool Document(JsonValue& value) {
    if (!Value(value, 0)) {
      return false;
    }
    Space();
    return at_ == text_.size();
  }

 private:
  // Deep enough for any tree a test reads; deeper input is refused rather than overflowing.
  static constexpr int kMaxDepth = 64;

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Consumes the word only on a full match, so a failed try leaves the cursor for the next one. It
  // doesn't look at what follows: in "truex" the caller meets the x and fails there.
  bool Word(const char* word) {
    const std::string w = word;
    if (text_.compare(at_, w.size(), w) != 0) {
      return false;
    }
    at_ += w.size();
    return true;
  }

  // The root has depth 0, so a value at depth 64 is still parsed and one at 65 is refused.
  bool Value(JsonValue& value, int depth) {
    if (depth > kMaxDepth) {
      return false;
    }
    Space();
    if (at_ >= text_.size()) {
      return false;
    }
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = JsonValue::Kind::kObject;
      if (Take('}')) {
        return true;
      }
      // Each comma demands another member, so a trailing one fails: in {"a":1,} String finds '}'
      // where a quote must be.
      do {
        std::string key;
        Space();
        if (!String(key) || !Take(':') || !Value(value.object[key], depth + 1)) {
          return false;
        }
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      value.kind = JsonValue::Kind::kArray;
      if (Take(']')) {
        return true;
      }
      do {
        value.array.emplace_back();
        if (!Value(value.array.back(), depth + 1)) {
          return false;
        }
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      return String(value.string);
    }
    if (Word("true") || Word("false")) {
      value.kind = JsonValue::Kind::kBool;
      // c was read before Word moved the cursor, so it still tells true from false.
      value.boolean = c == 't';
      return true;
    }
    if (Word("null")) {
      value.kind = JsonValue::Kind::kNull;
      return true;
    }
    return Number(value);
  }

  bool Number(JsonValue& value) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') {
      ++at_;
    }
    const std::string allowed = "0123456789.eE+-";
    while (at_ < text_.size() && allowed.find(text_[at_]) != std::string::npos) {
      ++at_;
    }
    const std::string digits = text_.substr(start, at_ - start);
    // strtod would stop at the terminator of an empty string and pass the check below, so empty
    // input must fail here.
    if (digits.empty() || digits == "-") {
      return false;
    }
    char* end = nullptr;
    value.kind = JsonValue::Kind::kNumber;
    value.number = std::strtod(digits.c_str(), &end);
    // strtod must use up the whole run: "1-2" is collected as one run, but conversion stops at the
    // second '-' and it is refused.
    return end != nullptr && *end == '\0';
  }

  // Writes the code point as one to four UTF-8 bytes: 0xE9 becomes C3 A9.
  static void Append(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool Hex4(unsigned& code) {
    if (at_ + 4 > text_.size()) {
      return false;
    }
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      code <<= 4;
      if (h >= '0' && h <= '9') {
        code |= static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        code |= static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        code |= static_cast<unsigned>(h - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool String(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') {
      return false;
    }
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        return true;
      }
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) {
        return false;
      }
      const char e = text_[at_++];
      const std::string simple = "\"\\/bfnrt";
      const std::string meant = "\"\\/\b\f\n\r\t";
      // The two strings run in parallel: 'n' is at index 5 in the first, the newline at index 5 in
      // the second.
      if (const std::size_t i = simple.find(e); i != std::string::npos) {
        out += meant[i];
        continue;
      }
      unsigned code = 0;
      if (e != 'u' || !Hex4(code)) {
        return false;
      }
      // A surrogate pair is one character; a lone surrogate is no text.
      if (code >= 0xD800 && code < 0xDC00) {
        unsigned low = 0;
        if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low >= 0xE000) {
          return false;
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else if (code >= 0xDC00 && code < 0xE000) {
        return false;
      }
      Append(out, code);
    }
    return false;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

// A missing key or a value that is no object gives a shared empty value, so lookups can be chained
// without checking each step.
const JsonValue& JsonValue::operator[](const std::string& key) const {
  static const JsonValue none;
  const auto it = object.find(key);
  return kind == Kind::kObject && it != object.end() ? it->second : none;
}

// The reset matters for a reused value, since parsing adds to its containers and strings. After a
// false return it may hold a partial tree.
bool ParseJson(const std::string& text, JsonValue& value) {
  value = JsonValue();
  return Parser(text).Document(value);
}
