// SPDX-License-Identifier: MIT
#include "ZipDirectory.h"

#include <algorithm>
#include <cstring>

#include "PluginFiles.h"

namespace {

constexpr long long kEndRecord = 22;
constexpr long long kLongestComment = 0xFFFF;
constexpr long long kZip64Locator = 20;
constexpr long long kZip64EndRecord = 56;
constexpr long long kCentralHeader = 46;
// A directory larger than this is not looked through: libarchive alone reads it.
constexpr long long kLargestDirectory = 64LL << 20;

std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(ZipLe32(p)) | static_cast<std::uint64_t>(ZipLe32(p + 4)) << 32;
}

// The local header offset of a central record, its ZIP64 field read when the record says so.
std::uint64_t LocalOffset(const unsigned char* record, const unsigned char* extra,
                          std::size_t extraLength) {
  std::uint64_t offset = ZipLe32(record + 42);
  if (offset != 0xFFFFFFFF) {
    return offset;
  }
  for (std::size_t at = 0; at + 4 <= extraLength;) {
    const std::uint32_t id = ZipLe16(extra + at);
    const std::uint32_t size = ZipLe16(extra + at + 2);
    if (at + 4 + size > extraLength) {
      break;
    }
    if (id == 0x0001) {
      // In this order, each only when its central field is saturated.
      std::size_t field = at + 4;
      field += ZipLe32(record + 24) == 0xFFFFFFFF ? 8 : 0;
      field += ZipLe32(record + 20) == 0xFFFFFFFF ? 8 : 0;
      return field + 8 <= at + 4 + size ? Le64(extra + field) : 0xFFFFFFFFFFFFFFFFULL;
    }
    at += 4 + size;
  }
  return 0xFFFFFFFFFFFFFFFFULL;
}

}  // namespace

std::uint32_t ZipLe16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t ZipLe32(const unsigned char* p) {
  return ZipLe16(p) | ZipLe16(p + 2) << 16;
}

bool ReadExactly(int fd, void* buffer, std::size_t size, long long offset) {
  std::size_t got = 0;
  while (got < size) {
    const long long n = ReadAt(fd, static_cast<char*>(buffer) + got, size - got,
                               offset + static_cast<long long>(got));
    if (n <= 0) {
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool FindZipDirectory(int fd, long long size, ZipDirectoryPlace& place) {
  if (size < kEndRecord) {
    return false;
  }
  const long long tailSize = std::min(size, kEndRecord + kLongestComment);
  const long long tailStart = size - tailSize;
  std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
  if (!ReadExactly(fd, tail.data(), tail.size(), tailStart)) {
    return false;
  }
  long long end = -1;
  for (long long i = tailSize - kEndRecord; i >= 0; --i) {
    const unsigned char* p = tail.data() + i;
    if (std::memcmp(p, "PK\5\6", 4) == 0 && i + kEndRecord + ZipLe16(p + 20) <= tailSize) {
      end = i;
      break;
    }
  }
  if (end < 0) {
    return false;
  }
  const unsigned char* record = tail.data() + end;
  long long endOffset = tailStart + end;
  std::uint64_t count = ZipLe16(record + 10);
  std::uint64_t directorySize = ZipLe32(record + 12);
  std::uint64_t directoryOffset = ZipLe32(record + 16);
  unsigned char locator[kZip64Locator];
  if (endOffset >= kZip64Locator &&
      ReadExactly(fd, locator, sizeof locator, endOffset - kZip64Locator) &&
      std::memcmp(locator, "PK\6\7", 4) == 0) {
    const std::uint64_t at = Le64(locator + 8);
    unsigned char zip64[kZip64EndRecord];
    if (at > static_cast<std::uint64_t>(size - kZip64EndRecord) ||
        !ReadExactly(fd, zip64, sizeof zip64, static_cast<long long>(at)) ||
        std::memcmp(zip64, "PK\6\6", 4) != 0) {
      return false;
    }
    count = Le64(zip64 + 32);
    directorySize = Le64(zip64 + 40);
    directoryOffset = Le64(zip64 + 48);
    endOffset = static_cast<long long>(at);
  }
  if (directorySize > static_cast<std::uint64_t>(endOffset) ||
      directorySize > static_cast<std::uint64_t>(kLargestDirectory)) {
    return false;
  }
  place.length = static_cast<long long>(directorySize);
  place.start = endOffset - place.length;
  place.correction =
      place.start - static_cast<long long>(std::min<std::uint64_t>(directoryOffset, size));
  place.records = static_cast<long>(std::min<std::uint64_t>(count, kMostZipRecords));
  return true;
}

std::vector<ZipRecord> ReadZipRecords(int fd, long long size, const ZipDirectoryPlace& place) {
  std::vector<ZipRecord> records;
  std::vector<unsigned char> directory(static_cast<std::size_t>(place.length));
  if (!ReadExactly(fd, directory.data(), directory.size(), place.start)) {
    return records;
  }
  std::size_t at = 0;
  for (long i = 0; i < place.records && at + kCentralHeader <= directory.size(); ++i) {
    const unsigned char* p = directory.data() + at;
    if (std::memcmp(p, "PK\1\2", 4) != 0) {
      break;
    }
    const std::size_t nameLength = ZipLe16(p + 28);
    const std::size_t extraLength = ZipLe16(p + 30);
    const std::size_t next = at + kCentralHeader + nameLength + extraLength + ZipLe16(p + 32);
    if (next > directory.size()) {
      break;
    }
    at = next;
    const unsigned char* name = p + kCentralHeader;
    ZipRecord record;
    record.flags = static_cast<std::uint16_t>(ZipLe16(p + 8));
    record.method = static_cast<std::uint16_t>(ZipLe16(p + 10));
    record.crc = ZipLe32(p + 16);
    record.compressedSize = ZipLe32(p + 20);
    record.size = ZipLe32(p + 24);
    record.windowsPath = std::memchr(name, '\\', nameLength) != nullptr &&
                         std::memchr(name, '/', nameLength) == nullptr;
    const std::uint64_t recorded = LocalOffset(p, name + nameLength, extraLength);
    const long long local =
        static_cast<long long>(std::min<std::uint64_t>(recorded, size)) + place.correction;
    record.localHeader = local >= 0 && local <= size - kZipLocalHeader ? local : -1;
    records.push_back(record);
  }
  return records;
}

std::vector<ByteRange> DeflatedData(int fd, long long size) {
  std::vector<ByteRange> ranges;
  ZipDirectoryPlace place;
  if (!FindZipDirectory(fd, size, place)) {
    return ranges;
  }
  for (const ZipRecord& record : ReadZipRecords(fd, size, place)) {
    unsigned char header[kZipLocalHeader];
    if (record.method != 8 || record.localHeader < 0 ||
        !ReadExactly(fd, header, sizeof header, record.localHeader) ||
        std::memcmp(header, "PK\3\4", 4) != 0) {
      continue;
    }
    const long long start =
        record.localHeader + kZipLocalHeader + ZipLe16(header + 26) + ZipLe16(header + 28);
    const long long end = std::min<long long>(size, start + record.compressedSize);
    if (start < end) {
      ranges.push_back({start, end});
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    if (!merged.empty() && range.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}
