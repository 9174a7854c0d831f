/*
 * Writes random bytes as hex, high half first: byte 0xA7 gives "a7", so a size of 16 gives 32
 * characters.
 */
#include "PluginFiles.h"

std::string RandomHex(std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string bytes(size, '\0');
  RandomBytes(reinterpret_cast<unsigned char*>(bytes.data()), size);
  std::string text;
  text.reserve(2 * size);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}
