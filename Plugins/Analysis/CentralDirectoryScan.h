// SPDX-License-Identifier: MIT
// How many entries a ZIP archive's central directory lists, found as libarchive's reader finds it:
// the last end record in the archive's final 16 KiB (and its ZIP64 record when it has one), the
// directory ending where that record begins. A reader that takes the entries from the directory
// may show fewer than it lists (libarchive shows entries that share one local header once), so a
// summary is whole only when both counts agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct CentralDirectoryCount {
  std::uint64_t records = 0;   // the entries the directory holds, up to the caller's bound
  std::uint64_t declared = 0;  // the number its end record gives
};

// `size` bytes at `offset` of the archive into `buffer`; false unless all of them were read.
using ArchiveReadAt = std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

// Counts the directory of an archive of `archiveSize` bytes, stopping once more than `mostRecords`
// were counted. False when the archive has no end record, or its directory cannot be walked whole.
bool CountCentralDirectory(std::uint64_t archiveSize, const ArchiveReadAt& readAt,
                           std::uint64_t mostRecords, CentralDirectoryCount& count);
