// SPDX-License-Identifier: MIT
// The central directory of a report archive as the collector forms look through it: found where
// libarchive finds it, read record by record. It tells where each entry's local header lies and
// what the record says of the entry's data, for the readers that go past libarchive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One record of the central directory. Sizes and the checksum as the record stores them (a
// ZIP64 size stays 0xFFFFFFFF); the local header's offset in the file, corrected for data in
// front of the archive.
struct ZipRecord {
  long long localHeader = -1;  // -1 when the record gives none inside the file
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
  bool windowsPath = false;  // the name holds '\' and no '/'
};

// Where the central directory lies.
struct ZipDirectoryPlace {
  long long start = 0;
  long long length = 0;
  long long correction = 0;  // added to the records' offsets
  long records = 0;          // as the end record counts them, at most kMostZipRecords
};

inline constexpr long kMostZipRecords = 100000;
inline constexpr long long kZipLocalHeader = 30;

// Reads exactly `size` bytes at `offset`; false on an error or at the end of the file.
bool ReadExactly(int fd, void* buffer, std::size_t size, long long offset);
std::uint32_t ZipLe16(const unsigned char* p);
std::uint32_t ZipLe32(const unsigned char* p);

// The directory of the archive open at `fd` (`size` bytes), as libarchive finds it: the last end
// record whose comment fits the file, its ZIP64 record when there is one, and the directory just
// before that record. False when there is none, or it is larger than the forms look through.
bool FindZipDirectory(int fd, long long size, ZipDirectoryPlace& place);

// The records of the directory at `place`, in their order, as far as they can be read.
std::vector<ZipRecord> ReadZipRecords(int fd, long long size, const ZipDirectoryPlace& place);

// A part of a file, [start, end).
struct ByteRange {
  long long start = 0;
  long long end = 0;
};

// Where the archive holds deflated entry data, as its directory and local headers say, in order,
// without overlaps; none when it has no directory this reader finds. A guide to what need not be
// compressed again, never a check of the archive.
std::vector<ByteRange> DeflatedData(int fd, long long size);
