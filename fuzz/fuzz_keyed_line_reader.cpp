// File bytes -> the keyed line reader: open, every search, every lookup, close.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "KeyedLineFile.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScopedTempDir dir;
  // The path is worked out once and kept for the process, so each input goes through the same file
  // name.
  static const std::u16string path = ZINUtf8ToUtf16(dir.Join("input"));
  if (!WriteFile(dir.Join("input"), std::string(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  KeyedLineReader* reader = nullptr;
  if (KeyedLineReader::Open(&reader, path.c_str(), u".", u".") != 0) {
    return 0;
  }
  for (std::int32_t group : {0, 1, 70, 71}) {
    int records = 0;
    // FindNext takes no group: it goes on with the search FindFirst began on this reader, so one
    // group is walked to its end before the next begins. The cap ends a walk that would not stop
    // by itself.
    for (KeyedLineRecord* r = KeyedLineReader::FindFirst(reader, group);
         r != nullptr && records < 10000; r = KeyedLineReader::FindNext(reader), ++records) {
      // The value must be a terminated string inside the reader's buffer.
      volatile std::size_t length = std::u16string(r->value).size();
      (void)length;
    }
  }
  char16_t value[512];
  for (std::int32_t key : {0, 1, 14, 18}) {
    // The capacity counts UTF-16 units, not bytes: 1024 / 2 = 512.
    KeyedLineReader::Lookup(reader, 70, key, value, sizeof value / sizeof value[0]);
  }
  // One unit has room for a terminator and no text.
  char16_t tiny[1];
  KeyedLineReader::Lookup(reader, 70, 14, tiny, 1);
  KeyedLineReader::Close(&reader);
  return 0;
}
