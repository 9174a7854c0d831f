#include "StoredNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PluginFiles.h"

namespace {

constexpr std::size_t kBlock = 1 << 16;
constexpr long long kEndRecord = 22;
constexpr long long kLongestComment = 0xFFFF;
constexpr long long kZip64Locator = 20;
constexpr long long kZip64EndRecord = 56;
constexpr long long kCentralHeader = 46;
constexpr long long kLocalHeader = 30;
// A directory larger than this is not looked through: its names stay as libarchive reads them.
constexpr long long kLargestDirectory = 64LL << 20;
constexpr long kMostRecords = 100000;
constexpr unsigned char kUnixHost = 3;

std::uint32_t Le16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint32_t Le32(const unsigned char* p) {
  return Le16(p) | Le16(p + 2) << 16;
}
std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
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

// The name libarchive would take for a Windows path.
bool ReadAsWindowsPath(const unsigned char* name, std::size_t length) {
  return std::memchr(name, '\\', length) != nullptr && std::memchr(name, '/', length) == nullptr;
}

// Where the central directory lies, as libarchive finds it: the last end record whose comment
// fits the file, its ZIP64 record when there is one, and the directory just before that record
// (an archive with data in front, such as a self-extracting one, has its offsets shifted by
// `correction`).
bool FindDirectory(int fd, long long size, long long& start, long long& length, long& records,
                   long long& correction) {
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
    if (std::memcmp(p, "PK\5\6", 4) == 0 && i + kEndRecord + Le16(p + 20) <= tailSize) {
      end = i;
      break;
    }
  }
  if (end < 0) {
    return false;
  }
  const unsigned char* record = tail.data() + end;
  long long endOffset = tailStart + end;
  std::uint64_t count = Le16(record + 10);
  std::uint64_t directorySize = Le32(record + 12);
  std::uint64_t directoryOffset = Le32(record + 16);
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
  length = static_cast<long long>(directorySize);
  start = endOffset - length;
  correction = start - static_cast<long long>(std::min<std::uint64_t>(directoryOffset, size));
  records = static_cast<long>(std::min<std::uint64_t>(count, kMostRecords));
  return true;
}

// The local header offset of a central record, its ZIP64 field read when the record says so.
std::uint64_t LocalOffset(const unsigned char* record, const unsigned char* extra,
                          std::size_t extraLength) {
  std::uint64_t offset = Le32(record + 42);
  if (offset != 0xFFFFFFFF) {
    return offset;
  }
  for (std::size_t at = 0; at + 4 <= extraLength;) {
    const std::uint32_t id = Le16(extra + at);
    const std::uint32_t size = Le16(extra + at + 2);
    if (at + 4 + size > extraLength) {
      break;
    }
    if (id == 0x0001) {
      // In this order, each only when its central field is saturated.
      std::size_t field = at + 4;
      field += Le32(record + 24) == 0xFFFFFFFF ? 8 : 0;
      field += Le32(record + 20) == 0xFFFFFFFF ? 8 : 0;
      return field + 8 <= at + 4 + size ? Le64(extra + field) : 0xFFFFFFFFFFFFFFFFULL;
    }
    at += 4 + size;
  }
  return 0xFFFFFFFFFFFFFFFFULL;
}

}  // namespace

StoredNameSource::StoredNameSource(int fd, long long size) : fd_(fd), size_(size), block_(kBlock) {
  long long start = 0, length = 0, correction = 0;
  long records = 0;
  if (!FindDirectory(fd, size, start, length, records, correction)) {
    return;  // not for this look: libarchive says what is wrong with it
  }
  std::vector<unsigned char> directory(static_cast<std::size_t>(length));
  if (!ReadExactly(fd, directory.data(), directory.size(), start)) {
    return;
  }
  std::size_t at = 0;
  for (long i = 0; i < records && at + kCentralHeader <= directory.size(); ++i) {
    const unsigned char* record = directory.data() + at;
    if (std::memcmp(record, "PK\1\2", 4) != 0) {
      break;
    }
    const std::size_t nameLength = Le16(record + 28);
    const std::size_t extraLength = Le16(record + 30);
    const std::size_t next = at + kCentralHeader + nameLength + extraLength + Le16(record + 32);
    if (next > directory.size()) {
      break;
    }
    at = next;
    if (!ReadAsWindowsPath(record + kCentralHeader, nameLength)) {
      continue;
    }
    const std::uint64_t recorded =
        LocalOffset(record, record + kCentralHeader + nameLength, extraLength);
    const long long local =
        static_cast<long long>(std::min<std::uint64_t>(recorded, size)) + correction;
    unsigned char header[kLocalHeader];
    if (local < 0 || local > size - kLocalHeader ||
        !ReadExactly(fd, header, sizeof header, local) || std::memcmp(header, "PK\3\4", 4) != 0 ||
        header[5] == kUnixHost) {
      continue;
    }
    // libarchive reads the name from the local header: that is the one that must not change.
    std::vector<unsigned char> localName(Le16(header + 26));
    if (!localName.empty() &&
        ReadExactly(fd, localName.data(), localName.size(), local + kLocalHeader) &&
        ReadAsWindowsPath(localName.data(), localName.size())) {
      hostBytes_.push_back(local + 5);
    }
  }
  std::sort(hostBytes_.begin(), hostBytes_.end());
  hostBytes_.erase(std::unique(hostBytes_.begin(), hostBytes_.end()), hostBytes_.end());
}

int StoredNameSource::Open(archive* reader) {
  offset_ = 0;
  if (archive_read_set_callback_data(reader, this) != ARCHIVE_OK ||
      archive_read_set_read_callback(reader, Read) != ARCHIVE_OK ||
      archive_read_set_seek_callback(reader, Seek) != ARCHIVE_OK ||
      archive_read_set_skip_callback(reader, Skip) != ARCHIVE_OK) {
    return ARCHIVE_FATAL;
  }
  return archive_read_open1(reader);
}

la_ssize_t StoredNameSource::Read(archive* reader, void* self, const void** buffer) {
  auto* source = static_cast<StoredNameSource*>(self);
  const long long n =
      ReadAt(source->fd_, source->block_.data(), source->block_.size(), source->offset_);
  if (n < 0) {
    archive_set_error(reader, EIO, "the archive could not be read");
    return -1;
  }
  const long long end = source->offset_ + n;
  for (auto it =
           std::lower_bound(source->hostBytes_.begin(), source->hostBytes_.end(), source->offset_);
       it != source->hostBytes_.end() && *it < end; ++it) {
    source->block_[static_cast<std::size_t>(*it - source->offset_)] = static_cast<char>(kUnixHost);
  }
  source->offset_ = end;
  *buffer = source->block_.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t StoredNameSource::Seek(archive*, void* self, la_int64_t offset, int whence) {
  auto* source = static_cast<StoredNameSource*>(self);
  const long long base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? source->offset_
                                              : source->size_;
  const long long target = base + offset;
  if (target < 0) {
    return ARCHIVE_FATAL;
  }
  source->offset_ = target;
  return target;
}

la_int64_t StoredNameSource::Skip(archive*, void* self, la_int64_t request) {
  auto* source = static_cast<StoredNameSource*>(self);
  const long long skipped =
      std::max<long long>(0, std::min<long long>(request, source->size_ - source->offset_));
  source->offset_ += skipped;
  return skipped;
}
