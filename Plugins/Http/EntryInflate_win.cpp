// SPDX-License-Identifier: MIT
#include "EntryInflate.h"

// The Windows build has no inflate of its own besides libarchive's zlib: libarchive reads every
// entry.
struct EntryInflater::Buffers {};

EntryInflater::EntryInflater() = default;
EntryInflater::~EntryInflater() = default;

bool EntryInflater::Available() {
  return false;
}

bool EntryInflater::Copy(int, const EntryData&, std::uint64_t, const Put&, std::uint64_t& given,
                         std::uint32_t& crc) {
  given = 0;
  crc = 0;
  return false;
}
