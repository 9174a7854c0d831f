// SPDX-License-Identifier: MIT
// Strings of the framework. ZINString is a narrow UTF-8 string for names, keys and catalog names;
// ZINUnicodeString holds UTF-16 units (char16_t). Narrow input is decoded as UTF-8; an invalid byte
// becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZINFramework/ZINExport.h"

class ZINCORE_EXPORT ZINString {
 public:
  ZINString(const char* text = "");  // null is taken as ""
  ZINString(const ZINString&) = default;
  ZINString& operator=(const ZINString&) = default;
  ~ZINString();

  const char* c_str() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  bool IsEmpty() const { return text_.empty(); }

 private:
  std::string text_;
};

class ZINCORE_EXPORT ZINUnicodeString {
 public:
  ZINUnicodeString();
  ZINUnicodeString(const char* utf8);  // null is taken as ""
  explicit ZINUnicodeString(std::u16string units);
  ZINUnicodeString(const ZINUnicodeString& other);
  ZINUnicodeString& operator=(const ZINUnicodeString& other);
  ~ZINUnicodeString();

  ZINUnicodeString& Append(const ZINUnicodeString& tail);

  // The value formatted as printf would with `format` ("%02ld" gives "05", "-1"). Gives 1, or 0
  // when the format is null (the string is then left unchanged).
  int BuildFromNum(std::int64_t value, const char* format);

  // Takes a NUL-terminated UTF-16 text. Gives 1, or 0 when `text` is null (string unchanged).
  int BuildFromWChar(const char16_t* text);

  // Number of units ConvertToWChar writes before its terminator.
  int GetLengthInChar() const;

  // Writes the units and a terminator; the caller provides GetLengthInChar() + 1 units.
  void ConvertToWChar(char16_t* buffer) const;

  // NUL-terminated units, valid while the string lives unchanged.
  const char16_t* ConvertToUCChar() const;

  // UTF-8 form, valid while the string lives unchanged.
  const char* ConvertToChar() const;

  const std::u16string& units() const { return units_; }
  bool IsEmpty() const { return units_.empty(); }
  bool operator==(const ZINUnicodeString& other) const { return units_ == other.units_; }

 private:
  std::u16string units_;
  mutable std::string narrow_;  // cache behind ConvertToChar
};

// Conversions used throughout the framework and by its callers.
ZINCORE_EXPORT std::u16string ZINUtf8ToUtf16(const char* utf8);
ZINCORE_EXPORT std::u16string ZINUtf8ToUtf16(const std::string& utf8);
ZINCORE_EXPORT std::string ZINUtf16ToUtf8(const char16_t* units);  // null gives ""
ZINCORE_EXPORT std::string ZINUtf16ToUtf8(const std::u16string& units);

// True when `size` bytes at `utf8` are well-formed UTF-8 (no overlong form, surrogate or value
// above U+10FFFF), i.e. when decoding them replaces nothing.
ZINCORE_EXPORT bool ZINIsWellFormedUtf8(const char* utf8, std::size_t size);
ZINCORE_EXPORT bool ZINIsWellFormedUtf8(const std::string& utf8);
// UTF-16 to UTF-8 without replacement: false (and `utf8` untouched) when `units` holds a lone
// surrogate, which has no UTF-8 form. For names where a replaced character would name another
// thing (paths, addresses).
ZINCORE_EXPORT bool ZINUtf16ToUtf8Exact(const char16_t* units, std::size_t size, std::string& utf8);
