// SPDX-License-Identifier: MIT
// The data of one archive entry read straight from the archive, past libarchive, where this build
// has a faster inflate (ISA-L): each block handed on as it comes, and the whole checked at the end
// as libarchive checks an entry (its compressed data ends where its headers say, it gives exactly
// its size, its CRC-32 matches). Without one, libarchive reads every entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "StoredNames.h"

class EntryInflater {
 public:
  EntryInflater();
  ~EntryInflater();
  EntryInflater(const EntryInflater&) = delete;
  EntryInflater& operator=(const EntryInflater&) = delete;

  // Whether this build reads entries itself.
  static bool Available();

  // Hands the bytes of the entry `data` (in the archive open at `fd`) from byte `skip` on to
  // `put`, in blocks; false from `put` ends the copy. Gives true when every byte was handed on and
  // the data is exactly what `data` says. Either way `given` is how many bytes `put` took and
  // `crc` the CRC-32 of the entry's bytes up to the last of them (from its first byte, the skipped
  // ones included); the data is never read beyond its size.
  using Put = std::function<bool(const char* bytes, std::size_t size)>;
  bool Copy(int fd, const EntryData& data, std::uint64_t skip, const Put& put, std::uint64_t& given,
            std::uint32_t& crc);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};
