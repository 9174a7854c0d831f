#include "CentralDirectoryCount.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kZip64Locator = 20;
constexpr std::size_t kZip64EndRecord = 56;
constexpr std::size_t kDirectoryRecord = 46;
// Where libarchive looks for the end record.
constexpr std::size_t kTailSearched = 16 * 1024;
constexpr std::uint64_t kBlock = 64 * 1024;

std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(Le16(p)) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16);
}
std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

}  // namespace

bool CountCentralDirectory(std::uint64_t archiveSize, const ArchiveReadAt& readAt,
                           std::uint64_t mostRecords, CentralDirectoryCount& count) {
  count = CentralDirectoryCount();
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
  count.declared = Le16(record + 10);
  std::uint64_t directorySize = Le32(record + 12);
  std::uint64_t directoryStart = endOffset >= directorySize ? endOffset - directorySize : 0;
  if (end >= kZip64Locator && std::memcmp(record - kZip64Locator, "PK\6\7", 4) == 0) {
    unsigned char zip64[kZip64EndRecord];
    const std::uint64_t zip64Offset = Le64(record - kZip64Locator + 8);
    if (!readAt(zip64Offset, zip64, sizeof zip64) || std::memcmp(zip64, "PK\6\6", 4) != 0) {
      return false;
    }
    count.declared = Le64(zip64 + 32);
    directorySize = Le64(zip64 + 40);
    directoryStart = Le64(zip64 + 48);
    endOffset = zip64Offset;
  }
  if (directoryStart > endOffset || endOffset - directoryStart < directorySize) {
    return false;
  }
  // Record by record up to the end record, read a block at a time: another signature, or no room
  // for a record, ends the directory as it ends the reader's walk.
  std::vector<unsigned char> block;
  std::uint64_t blockStart = 0;
  const auto bytesAt = [&](std::uint64_t offset) -> const unsigned char* {
    if (offset < blockStart || offset + kDirectoryRecord > blockStart + block.size()) {
      blockStart = offset;
      block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, endOffset - offset)));
      if (!readAt(blockStart, block.data(), block.size())) {
        return nullptr;
      }
    }
    return block.data() + (offset - blockStart);
  };
  std::uint64_t at = directoryStart;
  while (endOffset - at >= kDirectoryRecord) {
    const unsigned char* header = bytesAt(at);
    if (header == nullptr) {
      return false;
    }
    if (std::memcmp(header, "PK\1\2", 4) != 0) {
      break;
    }
    if (++count.records > mostRecords) {
      return true;
    }
    at += kDirectoryRecord + Le16(header + 28) + Le16(header + 30) + Le16(header + 32);
    if (at > endOffset) {
      return false;  // its names run into the end record
    }
  }
  return true;
}
