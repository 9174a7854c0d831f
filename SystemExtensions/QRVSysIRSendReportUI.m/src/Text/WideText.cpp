/*
 * Measures UTF-16 text and copies UTF-8 or UTF-16 into buffers of a given capacity, cutting what
 * does not fit so that a successful call leaves a terminator.
 */
#include "WideText.h"

#include <string>

#include "ZINFramework/ZINString.h"

std::size_t WideLength(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != u'\0') {
    ++length;
  }
  return length;
}

std::size_t BoundedWideLength(const char16_t* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != u'\0') {
    ++length;
  }
  return length;
}

std::int32_t ToWide(char16_t* destination, std::size_t capacity, const char* source) {
  if (destination == nullptr || source == nullptr || capacity == 0) {
    return kWideFailed;
  }
  // These zeros also supply the terminator, as the copy below stops at capacity - 1 at the latest.
  for (std::size_t i = 0; i < capacity; ++i) {
    destination[i] = u'\0';
  }
  const std::u16string units = ZINUtf8ToUtf16(source);
  const std::size_t count = units.size() < capacity - 1 ? units.size() : capacity - 1;
  for (std::size_t i = 0; i < count; ++i) {
    destination[i] = units[i];
  }
  return kWideOk;
}

std::int32_t CopyWide(char16_t* destination, std::size_t capacity, const char16_t* source) {
  if (destination == nullptr || source == nullptr || capacity == 0) {
    return kWideFailed;
  }
  std::size_t i = 0;
  // With capacity 4 and "abcdef", i stops at 3, which leaves the last unit for the terminator.
  for (; i + 1 < capacity && source[i] != u'\0'; ++i) {
    destination[i] = source[i];
  }
  destination[i] = u'\0';
  return kWideOk;
}
