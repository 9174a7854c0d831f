#include "CentralDirectoryScan.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kZip64Locator = 20;
constexpr std::size_t kZip64EndRecord = 56;
constexpr std::size_t kDirectoryRecord = 46;
constexpr std::size_t kLocalHeader = 30;
// Where libarchive looks for the end record.
constexpr std::size_t kTailSearched = 16 * 1024;
constexpr std::uint64_t kBlock = 64 * 1024;
constexpr std::uint32_t kMissing32 = 0xFFFFFFFFu;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kEncryption = 0x0001 | 0x0040;

std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(Le16(p)) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16);
}
std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The ZIP64 field of an extra block, as libarchive applies it: each of `fields` still holding
// 0xFFFFFFFF takes the next 64-bit value, in order. False when a value is missing, or past the
// signed range libarchive accepts; `seen` counts the ZIP64 fields of the block.
bool ApplyZip64(const unsigned char* extra, std::size_t size,
                std::initializer_list<std::uint64_t*> fields, int& seen) {
  seen = 0;
  std::size_t at = 0;
  while (size >= 4 && at <= size - 4) {
    const std::uint16_t id = Le16(extra + at);
    std::size_t length = Le16(extra + at + 2);
    at += 4;
    if (length > size - at) {
      return false;
    }
    if (id == kZip64Extra) {
      ++seen;
      for (std::uint64_t* field : fields) {
        if (*field != kMissing32) {
          continue;
        }
        if (length < 8 || Le64(extra + at) > static_cast<std::uint64_t>(INT64_MAX)) {
          return false;
        }
        *field = Le64(extra + at);
        at += 8;
        length -= 8;
      }
    }
    at += length;
  }
  return true;
}

// Reads the local header of `entry`: where it and its data end, and whether it agrees with the
// central record in what libarchive takes from it (a local value that is set replaces the
// central one there, and libarchive only warns).
void ReadLocalHeader(std::uint64_t archiveSize, const ArchiveReadAt& readAt, ScannedEntry& entry) {
  const std::uint64_t at = entry.localOffset;
  entry.agrees = false;
  entry.end = SaturatingAdd(at, kLocalHeader);
  unsigned char header[kLocalHeader];
  if (at > archiveSize || archiveSize - at < kLocalHeader || !readAt(at, header, sizeof header) ||
      std::memcmp(header, "PK\3\4", 4) != 0) {
    return;
  }
  const std::uint16_t flags = Le16(header + 6);
  const std::uint16_t method = Le16(header + 8);
  const std::uint32_t crc = Le32(header + 14);
  std::uint64_t compressed = Le32(header + 18);
  std::uint64_t size = Le32(header + 22);
  const std::size_t nameLength = Le16(header + 26);
  const std::size_t extraLength = Le16(header + 28);
  const std::uint64_t data = at + kLocalHeader + nameLength + extraLength;
  bool readable = true;
  if (compressed == kMissing32 || size == kMissing32) {
    std::vector<unsigned char> extra(extraLength);
    int zip64 = 0;
    readable = readAt(at + kLocalHeader + nameLength, extra.data(), extra.size()) &&
               ApplyZip64(extra.data(), extra.size(), {&size, &compressed}, zip64) && zip64 <= 1;
  }
  if (compressed == 0) {
    compressed = entry.compressedSize;
  }
  if (size == 0 || size == kMissing32) {
    size = entry.size;
  }
  entry.end = SaturatingAdd(data, compressed);
  entry.agrees =
      readable && method == entry.method && (flags & kEncryption) == (entry.flags & kEncryption) &&
      (crc == 0 || crc == entry.crc) && compressed == entry.compressedSize && size == entry.size;
}

}  // namespace

bool ScanCentralDirectory(std::uint64_t archiveSize, const ArchiveReadAt& readAt,
                          std::uint64_t mostRecords, DirectoryScan& scan) {
  scan = DirectoryScan();
  const std::size_t tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(archiveSize, kTailSearched));
  if (tailSize < kEndRecord) {
    return false;
  }
  const std::uint64_t tailStart = archiveSize - tailSize;
  std::vector<unsigned char> tail(tailSize);
  if (!readAt(tailStart, tail.data(), tail.size())) {
    return false;
  }
  // The last end record, as the reader takes it.
  std::size_t end = tailSize - kEndRecord + 1;
  do {
    --end;
  } while (end > 0 && std::memcmp(tail.data() + end, "PK\5\6", 4) != 0);
  if (std::memcmp(tail.data() + end, "PK\5\6", 4) != 0) {
    return false;
  }
  const unsigned char* record = tail.data() + end;
  std::uint64_t endOffset = tailStart + end;
  scan.declared = Le16(record + 10);
  std::uint64_t directorySize = Le32(record + 12);
  std::uint64_t directoryStart = endOffset >= directorySize ? endOffset - directorySize : 0;
  // The directory's offsets as libarchive corrects them: by what lies before the directory's
  // place beyond where the end record says it starts (data prepended to the archive).
  const std::uint32_t recordedStart = Le32(record + 16);
  std::int64_t correction =
      static_cast<std::int64_t>(directoryStart) - static_cast<std::int64_t>(recordedStart);
  // libarchive's reader takes an end record of one disk whose directory ends before it; it never
  // looks at the first byte of the tail it searches.
  bool sameAsReader = end > 0 && Le16(record + 4) == 0 && Le16(record + 6) == 0 &&
                      Le16(record + 8) == Le16(record + 10) &&
                      static_cast<std::uint32_t>(
                          recordedStart + static_cast<std::uint32_t>(directorySize)) <= endOffset;
  if (end >= kZip64Locator && std::memcmp(record - kZip64Locator, "PK\6\7", 4) == 0) {
    const unsigned char* locator = record - kZip64Locator;
    unsigned char zip64[kZip64EndRecord];
    const std::uint64_t zip64Offset = Le64(locator + 8);
    if (!readAt(zip64Offset, zip64, sizeof zip64) || std::memcmp(zip64, "PK\6\6", 4) != 0) {
      return false;
    }
    scan.declared = Le64(zip64 + 32);
    directorySize = Le64(zip64 + 40);
    directoryStart = Le64(zip64 + 48);
    endOffset = zip64Offset;
    correction = 0;
    const std::uint64_t recordSize = Le64(zip64 + 4) + 12;
    sameAsReader = Le32(locator + 4) == 0 && Le32(locator + 16) == 1 && recordSize >= 56 &&
                   recordSize <= 16384 && Le32(zip64 + 16) == 0 && Le32(zip64 + 20) == 0 &&
                   Le64(zip64 + 24) == Le64(zip64 + 32);
  }
  if (directoryStart > endOffset || endOffset - directoryStart < directorySize) {
    return false;
  }
  // Record by record up to the end record, read a block at a time: another signature, or no room
  // for a record, ends the directory as it ends the reader's walk.
  std::vector<unsigned char> block;
  std::uint64_t blockStart = 0;
  const auto bytesAt = [&](std::uint64_t offset, std::size_t size) -> const unsigned char* {
    if (offset < blockStart || offset + size > blockStart + block.size()) {
      blockStart = offset;
      block.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(kBlock, size), endOffset - offset)));
      if (block.size() < size || !readAt(blockStart, block.data(), block.size())) {
        return nullptr;
      }
    }
    return block.data() + (offset - blockStart);
  };
  // The reader looks for the directory where it should start, and takes it from there when
  // a record or the end of the directory is found right there.
  if (endOffset - directoryStart >= 4) {
    const unsigned char* first = bytesAt(directoryStart, 4);
    if (first == nullptr) {
      return false;
    }
    sameAsReader = sameAsReader && (std::memcmp(first, "PK\1\2", 4) == 0 ||
                                    (directorySize == 0 && (std::memcmp(first, "PK\5\6", 4) == 0 ||
                                                            std::memcmp(first, "PK\6\6", 4) == 0)));
  } else {
    sameAsReader = false;
  }
  std::vector<ScannedEntry> entries;
  std::uint64_t at = directoryStart;
  while (endOffset - at >= kDirectoryRecord) {
    const unsigned char* header = bytesAt(at, kDirectoryRecord);
    if (header == nullptr) {
      return false;
    }
    if (std::memcmp(header, "PK\1\2", 4) != 0) {
      break;
    }
    if (++scan.records > mostRecords) {
      sameAsReader = false;  // the reader orders every record, not only those scanned
      break;
    }
    const std::size_t nameLength = Le16(header + 28);
    const std::size_t extraLength = Le16(header + 30);
    const std::uint64_t next = at + kDirectoryRecord + nameLength + extraLength + Le16(header + 32);
    if (next > endOffset) {
      return false;  // its names run into the end record
    }
    ScannedEntry entry;
    entry.madeBy = Le16(header + 4);
    entry.flags = Le16(header + 8);
    entry.method = Le16(header + 10);
    entry.crc = Le32(header + 16);
    entry.compressedSize = Le32(header + 20);
    entry.size = Le32(header + 24);
    entry.externalAttributes = Le32(header + 38);
    entry.localOffset =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(Le32(header + 42)) + correction);
    const unsigned char* variable = bytesAt(at + kDirectoryRecord, nameLength + extraLength);
    if (variable == nullptr) {
      return false;
    }
    entry.name.assign(reinterpret_cast<const char*>(variable), nameLength);
    int zip64 = 0;
    if (!ApplyZip64(variable + nameLength, extraLength,
                    {&entry.size, &entry.compressedSize, &entry.localOffset}, zip64) ||
        zip64 > 1) {
      sameAsReader = false;  // the reader refuses the field, or may read a second one
    }
    entries.push_back(std::move(entry));
    at = next;
  }
  // In the reader's order; of entries that share a local header, the first is the one it keeps.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const ScannedEntry& a, const ScannedEntry& b) { return a.localOffset < b.localOffset; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const ScannedEntry& a, const ScannedEntry& b) {
                              return a.localOffset == b.localOffset;
                            }),
                entries.end());
  std::uint64_t reached = 0;
  for (ScannedEntry& entry : entries) {
    ReadLocalHeader(archiveSize, readAt, entry);
    scan.overlap = scan.overlap || entry.localOffset < reached;
    reached = std::max(reached, entry.end);
    scan.declaredBytes = SaturatingAdd(scan.declaredBytes, entry.size);
  }
  scan.entries = std::move(entries);
  scan.sameAsReader = sameAsReader;
  return true;
}
