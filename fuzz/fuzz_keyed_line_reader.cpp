// SPDX-License-Identifier: MIT
// Bytes -> the keyed line reader, over a stream in memory (no file per input): open, every search,
// every lookup, close.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KeyedLineFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // fmemopen reads the buffer in place: a copy of its own, so that nothing writes the input.
  std::vector<char> bytes(data, data + size);
  std::FILE* stream = fmemopen(size == 0 ? nullptr : bytes.data(), size, "rb");
  if (size == 0 || stream == nullptr) {
    if (stream != nullptr) {
      std::fclose(stream);
    }
    return 0;
  }
  KeyedLineReader* reader = nullptr;
  if (KeyedLineReader::OpenFromStream(&reader, stream, u".", u".") != 0) {
    return 0;
  }
  for (std::int32_t group : {0, 1, 70, 71}) {
    int records = 0;
    for (KeyedLineRecord* r = KeyedLineReader::FindFirst(reader, group);
         r != nullptr && records < 10000; r = KeyedLineReader::FindNext(reader), ++records) {
      // The value must be a terminated string inside the reader's buffer.
      volatile std::size_t length = std::u16string(r->value).size();
      (void)length;
    }
  }
  char16_t value[512];
  for (std::int32_t key : {0, 1, 14, 18}) {
    KeyedLineReader::Lookup(reader, 70, key, value, sizeof value / sizeof value[0]);
  }
  char16_t tiny[1];
  KeyedLineReader::Lookup(reader, 70, 14, tiny, 1);
  KeyedLineReader::Close(&reader);
  return 0;
}
