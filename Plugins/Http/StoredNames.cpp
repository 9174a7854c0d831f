#include "StoredNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PluginFiles.h"

namespace {

constexpr std::size_t kBlock = 1 << 16;
constexpr unsigned char kUnixHost = 3;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// Traditional and strong encryption: libarchive asks for a passphrase.
constexpr std::uint16_t kEncrypted = 0x0001 | 0x0040;
constexpr std::uint32_t kSaturated = 0xFFFFFFFF;
// Extra fields that change what libarchive reads: ZIP64 sizes and WinZip's AES encryption.
constexpr std::uint32_t kZip64Field = 0x0001;
constexpr std::uint32_t kAesField = 0x9901;

// The name libarchive would take for a Windows path.
bool ReadAsWindowsPath(const unsigned char* name, std::size_t length) {
  return std::memchr(name, '\\', length) != nullptr && std::memchr(name, '/', length) == nullptr;
}

bool HasField(const std::vector<unsigned char>& extra, std::uint32_t wanted) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    if (ZipLe16(extra.data() + at) == wanted) {
      return true;
    }
    at += 4 + ZipLe16(extra.data() + at + 2);
  }
  return false;
}

}  // namespace

StoredNameSource::StoredNameSource(int fd, long long size) : fd_(fd), size_(size), block_(kBlock) {
  ZipDirectoryPlace place;
  if (!FindZipDirectory(fd, size, place)) {
    return;  // not for this look: libarchive says what is wrong with it
  }
  directoryStart_ = place.start;
  for (const ZipRecord& record : ReadZipRecords(fd, size, place)) {
    if (record.localHeader < 0) {
      continue;
    }
    records_.push_back(record);
    unsigned char header[kZipLocalHeader];
    if (!record.windowsPath || !ReadExactly(fd, header, sizeof header, record.localHeader) ||
        std::memcmp(header, "PK\3\4", 4) != 0 || header[5] == kUnixHost) {
      continue;
    }
    // libarchive reads the name from the local header: that is the one that must not change.
    std::vector<unsigned char> localName(ZipLe16(header + 26));
    if (!localName.empty() &&
        ReadExactly(fd, localName.data(), localName.size(), record.localHeader + kZipLocalHeader) &&
        ReadAsWindowsPath(localName.data(), localName.size())) {
      hostBytes_.push_back(record.localHeader + 5);
    }
  }
  std::sort(hostBytes_.begin(), hostBytes_.end());
  hostBytes_.erase(std::unique(hostBytes_.begin(), hostBytes_.end()), hostBytes_.end());
  std::stable_sort(records_.begin(), records_.end(), [](const ZipRecord& a, const ZipRecord& b) {
    return a.localHeader < b.localHeader;
  });
}

int StoredNameSource::Open(archive* reader) {
  offset_ = 0;
  directorySought_ = false;
  if (archive_read_set_callback_data(reader, this) != ARCHIVE_OK ||
      archive_read_set_read_callback(reader, Read) != ARCHIVE_OK ||
      archive_read_set_seek_callback(reader, Seek) != ARCHIVE_OK ||
      archive_read_set_skip_callback(reader, Skip) != ARCHIVE_OK) {
    return ARCHIVE_FATAL;
  }
  return archive_read_open1(reader);
}

bool StoredNameSource::Locate(long long dataStart, EntryData& data) const {
  if (!directorySought_) {
    return false;  // libarchive reads the entries as they come, from their local headers
  }
  // The record of the last local header before the data, alone at its offset: libarchive keeps
  // one entry per offset.
  auto after = std::upper_bound(
      records_.begin(), records_.end(), dataStart - 1,
      [](long long offset, const ZipRecord& record) { return offset < record.localHeader; });
  if (after == records_.begin()) {
    return false;
  }
  const ZipRecord& record = *(after - 1);
  if ((after - 1) != records_.begin() && (after - 2)->localHeader == record.localHeader) {
    return false;
  }
  unsigned char header[kZipLocalHeader];
  if (!ReadExactly(fd_, header, sizeof header, record.localHeader) ||
      std::memcmp(header, "PK\3\4", 4) != 0) {
    return false;
  }
  const std::uint32_t nameLength = ZipLe16(header + 26);
  std::vector<unsigned char> extra(ZipLe16(header + 28));
  if (record.localHeader + kZipLocalHeader + nameLength + static_cast<long long>(extra.size()) !=
          dataStart ||
      (!extra.empty() && !ReadExactly(fd_, extra.data(), extra.size(),
                                      record.localHeader + kZipLocalHeader + nameLength))) {
    return false;
  }
  const std::uint16_t flags = static_cast<std::uint16_t>(ZipLe16(header + 6));
  const std::uint16_t method = static_cast<std::uint16_t>(ZipLe16(header + 8));
  const std::uint32_t crc = ZipLe32(header + 14);
  const std::uint32_t compressedSize = ZipLe32(header + 18);
  const std::uint32_t size = ZipLe32(header + 22);
  if ((method != kStored && method != kDeflated) || (flags & kEncrypted) != 0 ||
      compressedSize == kSaturated || size == kSaturated || record.compressedSize == kSaturated ||
      record.size == kSaturated || HasField(extra, kZip64Field) || HasField(extra, kAesField)) {
    return false;
  }
  // As libarchive merges them: the local header's values, the record's where the header has none.
  data.offset = dataStart;
  data.method = method;
  data.crc = crc != 0 ? crc : record.crc;
  data.compressedSize = compressedSize != 0 ? compressedSize : record.compressedSize;
  data.size = size != 0 ? size : record.size;
  // Without compressed data libarchive gives no bytes and checks nothing.
  return data.compressedSize != 0;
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
  if (target == source->directoryStart_) {
    source->directorySought_ = true;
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
