// SPDX-License-Identifier: MIT
// The check of one ZIP entry's data where it lies in the archive, read as the archive service
// reads an entry for an extraction and written nowhere: the local header must agree with the
// central record (name, method, encryption, any size or checksum it records), and the data,
// stored or deflated (ISA-L's inflate), must be exactly what the record says: its compressed
// bytes consumed whole by one stream, exactly its size, its CRC-32 (ISA-L's). POSIX systems;
// nothing here needs the toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ZINFramework/ZINExport.h"

// What an entry's central record says, as the check needs it.
struct QRVSysZipEntryRecord {
  std::string name;  // the stored bytes, unconverted
  std::uint16_t madeBy = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
};

// One per thread; keeps its buffers (about 0.8 MiB) from entry to entry.
class ZINARCHIVE_EXPORT QRVSysZipEntryChecker {
 public:
  QRVSysZipEntryChecker();
  ~QRVSysZipEntryChecker();
  QRVSysZipEntryChecker(const QRVSysZipEntryChecker&) = delete;
  QRVSysZipEntryChecker& operator=(const QRVSysZipEntryChecker&) = delete;

  // Called after each block of data checked, with the bytes of output so far; false stops.
  using Progress = bool (*)(void* context, std::uint64_t produced);

  // Checks the entry `record` of the archive open as `archive` (`archiveSize` bytes; only pread
  // is used on it). Gives QRVSysStatus::kOk when its data is exactly as recorded, kBadArchive at
  // the first thing that is not (a local header that disagrees, an encrypted entry, a method
  // other than stored or deflated, a damaged or short stream, a stream that ends before its
  // compressed bytes do, more or fewer bytes than its size, another CRC-32), kCancelled when
  // `progress` stopped it. `produced` receives the bytes of output checked so far.
  std::int32_t Check(int archive, std::uint64_t archiveSize, const QRVSysZipEntryRecord& record,
                     Progress progress, void* context, std::uint64_t& produced);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};
