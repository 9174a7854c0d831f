// SPDX-License-Identifier: MIT
// A ZIP archive's central directory as libarchive's reader takes it, read before any entry: how
// many records it holds and how many its end record counts (a reader that shows entries sharing
// one local header once may show fewer, so a summary is whole only when both counts agree with
// it), and where each entry's local header and data lie, so that entries whose data overlap (the
// densest decompression bombs) and sizes that no deflate stream of the archive could give are seen
// before anything is inflated. The directory is found as libarchive finds it: the last end record
// in the archive's final 16 KiB (and its ZIP64 record when it has one), the directory ending where
// that record begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One entry as its central record and its local header give it.
struct ScannedEntry {
  std::string name;  // the record's bytes
  std::uint16_t madeBy = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;  // corrected as libarchive corrects it
  // Just past its local header and the data that follows it, as libarchive reads them.
  std::uint64_t end = 0;
  // Its local header was read, and it records nothing that libarchive would take in place of
  // what the central record says (another method, encryption, size or checksum).
  bool agrees = false;
};

struct DirectoryScan {
  std::uint64_t records = 0;   // the records the directory holds, up to the caller's bound + 1
  std::uint64_t declared = 0;  // the number its end record gives
  // In local header order, one per local header (of records that share one, the first): the
  // order in which libarchive gives the entries.
  std::vector<ScannedEntry> entries;
  // libarchive's reader takes this directory and no other: it gives exactly `entries`, in order.
  bool sameAsReader = false;
  bool overlap = false;             // the data of one entry runs into another's local header
  std::uint64_t declaredBytes = 0;  // the sizes of `entries`, added up (saturating)
};

// `size` bytes at `offset` of the archive into `buffer`; false unless all of them were read.
using ArchiveReadAt = std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

// Scans the directory of an archive of `archiveSize` bytes, stopping once more than `mostRecords`
// were counted. False when the archive has no end record, or its directory cannot be walked whole.
bool ScanCentralDirectory(std::uint64_t archiveSize, const ArchiveReadAt& readAt,
                          std::uint64_t mostRecords, DirectoryScan& scan);
