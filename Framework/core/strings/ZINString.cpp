#include "ZINFramework/ZINString.h"

#include <cstring>
#include <utility>

#include "ZINFormatEngine.h"
#include "ZINUtfInternal.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `s` (at most `left` bytes) and its code point, or 0
// when the bytes there do not start one. Overlong forms, surrogates and values above U+10FFFF are
// not well formed.
std::size_t DecodeOne(const unsigned char* s, std::size_t left, char32_t& cp) {
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !IsContinuation(s[1])) {
      return 0;
    }
    cp = (char32_t(b0 & 0x1F) << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !IsContinuation(s[1]) || !IsContinuation(s[2])) {
      return 0;
    }
    if ((b0 == 0xE0 && s[1] < 0xA0) || (b0 == 0xED && s[1] > 0x9F)) {
      return 0;  // overlong, or a UTF-16 surrogate
    }
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !IsContinuation(s[1]) || !IsContinuation(s[2]) || !IsContinuation(s[3])) {
      return 0;
    }
    if ((b0 == 0xF0 && s[1] < 0x90) || (b0 == 0xF4 && s[1] > 0x8F)) {
      return 0;  // overlong, or beyond U+10FFFF
    }
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) |
         (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    return 4;
  }
  return 0;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::u16string ZINUtf8ToUtf16(const char* utf8, std::size_t size) {
  std::u16string out;
  if (utf8 == nullptr) {
    return out;
  }
  out.reserve(size);
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  std::size_t i = 0;
  while (i < size) {
    char32_t cp = 0;
    const std::size_t n = DecodeOne(s + i, size - i, cp);
    if (n == 0) {
      // Each byte that does not belong to a well-formed sequence stands for itself as U+FFFD.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string ZINUtf16ToUtf8(const char16_t* units, std::size_t size) {
  std::string out;
  if (units == nullptr) {
    return out;
  }
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < size && IsLowSurrogate(units[i + 1])) {
      const char32_t cp =
          0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      AppendUtf8(out, kReplacement);  // a lone surrogate has no UTF-8 form
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

bool ZINIsWellFormedUtf8(const char* utf8, std::size_t size) {
  if (utf8 == nullptr) {
    return size == 0;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  for (std::size_t i = 0; i < size;) {
    char32_t cp = 0;
    const std::size_t n = DecodeOne(s + i, size - i, cp);
    if (n == 0) {
      return false;
    }
    i += n;
  }
  return true;
}

bool ZINIsWellFormedUtf8(const std::string& utf8) {
  return ZINIsWellFormedUtf8(utf8.data(), utf8.size());
}

bool ZINUtf16ToUtf8Exact(const char16_t* units, std::size_t size, std::string& utf8) {
  if (units == nullptr && size != 0) {
    return false;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (IsHighSurrogate(units[i]) && i + 1 < size && IsLowSurrogate(units[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
      return false;
    }
  }
  utf8 = ZINUtf16ToUtf8(units, size);
  return true;
}

std::u16string ZINUtf8ToUtf16(const char* utf8) {
  return utf8 == nullptr ? std::u16string() : ZINUtf8ToUtf16(utf8, std::strlen(utf8));
}

std::u16string ZINUtf8ToUtf16(const std::string& utf8) {
  return ZINUtf8ToUtf16(utf8.data(), utf8.size());
}

std::string ZINUtf16ToUtf8(const char16_t* units) {
  return units == nullptr ? std::string()
                          : ZINUtf16ToUtf8(units, std::char_traits<char16_t>::length(units));
}

std::string ZINUtf16ToUtf8(const std::u16string& units) {
  return ZINUtf16ToUtf8(units.data(), units.size());
}

// ZINString

ZINString::ZINString(const char* text) : text_(text == nullptr ? "" : text) {}

ZINString::~ZINString() = default;

// ZINUnicodeString

ZINUnicodeString::ZINUnicodeString() = default;

ZINUnicodeString::ZINUnicodeString(const char* utf8) : units_(ZINUtf8ToUtf16(utf8)) {}

ZINUnicodeString::ZINUnicodeString(std::u16string units) : units_(std::move(units)) {}

ZINUnicodeString::ZINUnicodeString(const ZINUnicodeString& other) : units_(other.units_) {}

ZINUnicodeString& ZINUnicodeString::operator=(const ZINUnicodeString& other) {
  if (this != &other) {
    units_ = other.units_;
    narrow_.clear();
  }
  return *this;
}

ZINUnicodeString::~ZINUnicodeString() = default;

ZINUnicodeString& ZINUnicodeString::Append(const ZINUnicodeString& tail) {
  if (this == &tail) {
    const std::u16string copy = tail.units_;
    units_ += copy;
  } else {
    units_ += tail.units_;
  }
  narrow_.clear();
  return *this;
}

int ZINUnicodeString::BuildFromNum(std::int64_t value, const char* format) {
  if (format == nullptr) {
    return 0;
  }
  ZINFormatValueSource source(value);
  units_ = ZINUtf8ToUtf16(ZINFormatNarrowFrom(format, source));
  narrow_.clear();
  return 1;
}

int ZINUnicodeString::BuildFromWChar(const char16_t* text) {
  if (text == nullptr) {
    return 0;
  }
  units_.assign(text);
  narrow_.clear();
  return 1;
}

int ZINUnicodeString::GetLengthInChar() const {
  return static_cast<int>(units_.size());
}

void ZINUnicodeString::ConvertToWChar(char16_t* buffer) const {
  if (buffer == nullptr) {
    return;
  }
  std::char_traits<char16_t>::copy(buffer, units_.data(), units_.size());
  buffer[units_.size()] = u'\0';
}

const char16_t* ZINUnicodeString::ConvertToUCChar() const {
  return units_.c_str();
}

const char* ZINUnicodeString::ConvertToChar() const {
  // Every change of the units clears the cache, so an earlier pointer stays valid until then.
  if (narrow_.empty() && !units_.empty()) {
    narrow_ = ZINUtf16ToUtf8(units_);
  }
  return narrow_.c_str();
}
