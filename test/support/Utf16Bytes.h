// SPDX-License-Identifier: MIT
// The bytes of UTF-16LE text, as a file written in that encoding holds them.
#pragma once

#include <string>

inline std::string Utf16Le(const std::u16string& units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}
