#include "QRVSysZipDirectory.h"

#include <algorithm>
#include <cstring>

namespace QRVSysZip {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kMaxComment = 0xFFFF;
// The largest record: its fixed part and three fields of at most 65,535 bytes.
constexpr std::size_t kWindow = 256u << 10;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kUnicodePathExtra = 0x7075;
constexpr std::uint16_t kXlExtra = 0x6c78;
constexpr std::uint32_t kMissing32 = 0xFFFFFFFFu;

std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
  return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16;
}
std::uint64_t U64(const unsigned char* p) {
  return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

// Calls `visit(id, data, size)` for each field of an extra block; false when a field runs past
// the block.
template <typename Visit>
bool ForEachExtra(const unsigned char* p, std::size_t size, Visit visit) {
  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::uint16_t id = U16(p + at);
    const std::size_t length = U16(p + at + 2);
    if (at + 4 + length > size) {
      return false;
    }
    if (!visit(id, p + at + 4, length)) {
      return false;
    }
    at += 4 + length;
  }
  return true;
}

// Replaces the 32-bit fields that say "see ZIP64" by the field's 64-bit values, in their order.
bool ApplyZip64(const unsigned char* p, std::size_t size,
                std::initializer_list<std::uint64_t*> fields,
                const std::initializer_list<bool>& missing) {
  std::size_t at = 0;
  auto flag = missing.begin();
  for (std::uint64_t* field : fields) {
    if (*flag++) {
      if (at + 8 > size) {
        return false;
      }
      *field = U64(p + at);
      at += 8;
    }
  }
  return true;
}

}  // namespace

bool CentralDirectory::Open(NativeFile fd, std::uint64_t fileSize) {
  fd_ = fd;
  fileSize_ = fileSize;
  if (fileSize < kEndSize) {
    return false;
  }
  // The end record is the last one whose comment reaches exactly to the end of the file.
  const std::size_t tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
  std::vector<unsigned char> end(tail);
  const std::uint64_t tailStart = fileSize - tail;
  if (!ReadAt(fd, end.data(), tail, tailStart)) {
    return false;
  }
  std::size_t at = tail - kEndSize;
  for (;; --at) {
    if (U32(&end[at]) == kEndSignature && at + kEndSize + U16(&end[at + 20]) == tail) {
      break;
    }
    if (at == 0) {
      return false;
    }
  }
  const unsigned char* e = &end[at];
  const std::uint64_t endOffset = tailStart + at;
  if (U16(e + 4) != 0 || U16(e + 6) != 0 || U16(e + 8) != U16(e + 10)) {
    return false;  // an archive in several parts
  }
  count_ = U16(e + 10);
  size_ = U32(e + 12);
  start_ = U32(e + 16);
  std::uint64_t directoryEnd = endOffset;
  if (count_ == 0xFFFF || size_ == kMissing32 || start_ == kMissing32) {
    unsigned char locator[kZip64LocatorSize];
    unsigned char zip64[kZip64EndSize];
    if (endOffset < kZip64LocatorSize ||
        !ReadAt(fd, locator, sizeof locator, endOffset - kZip64LocatorSize) ||
        U32(locator) != kZip64LocatorSignature || U32(locator + 4) != 0 || U32(locator + 16) > 1) {
      return false;
    }
    const std::uint64_t zip64Offset = U64(locator + 8);
    if (zip64Offset > endOffset - kZip64LocatorSize ||
        endOffset - kZip64LocatorSize - zip64Offset < kZip64EndSize ||
        !ReadAt(fd, zip64, sizeof zip64, zip64Offset) || U32(zip64) != kZip64EndSignature ||
        U32(zip64 + 16) != 0 || U32(zip64 + 20) != 0 || U64(zip64 + 24) != U64(zip64 + 32)) {
      return false;
    }
    count_ = U64(zip64 + 32);
    size_ = U64(zip64 + 40);
    start_ = U64(zip64 + 48);
    directoryEnd = zip64Offset;
  }
  if (start_ > directoryEnd || size_ > directoryEnd - start_ || count_ > size_ / kCentralSize) {
    return false;
  }
  Rewind();
  return true;
}

void CentralDirectory::Rewind() {
  read_ = 0;
  position_ = 0;
  at_ = filled_ = 0;
}

bool CentralDirectory::Fill(std::size_t need) {
  if (filled_ - at_ >= need) {
    return true;
  }
  if (window_.size() < kWindow) {
    window_.resize(kWindow);
  }
  std::memmove(window_.data(), window_.data() + at_, filled_ - at_);
  filled_ -= at_;
  at_ = 0;
  const std::uint64_t next = position_ + filled_;  // directory offset of the first byte to read
  const std::size_t room = window_.size() - filled_;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(room, size_ - std::min(size_, next)));
  if (filled_ + want < need) {
    return false;  // the record runs past the directory
  }
  if (!ReadAt(fd_, window_.data() + filled_, want, start_ + next)) {
    return false;
  }
  filled_ += want;
  return true;
}

Read CentralDirectory::Next(CentralRecord& record) {
  if (read_ == count_) {
    return Read::kEnd;
  }
  if (!Fill(kCentralSize)) {
    return Read::kDamaged;
  }
  const unsigned char* p = window_.data() + at_;
  if (U32(p) != kCentralSignature) {
    return Read::kDamaged;
  }
  const std::size_t nameLength = U16(p + 28), extraLength = U16(p + 30),
                    commentLength = U16(p + 32);
  const std::size_t total = kCentralSize + nameLength + extraLength + commentLength;
  if (!Fill(total)) {
    return Read::kDamaged;
  }
  p = window_.data() + at_;
  record.madeBy = U16(p + 4);
  record.versionNeeded = U16(p + 6);
  record.flags = U16(p + 8);
  record.method = U16(p + 10);
  record.crc = U32(p + 16);
  record.compressedSize = U32(p + 20);
  record.size = U32(p + 24);
  record.externalAttributes = U32(p + 38);
  record.localOffset = U32(p + 42);
  record.name.assign(reinterpret_cast<const char*>(p + kCentralSize), nameLength);
  record.unicodePath = false;
  const bool sizeMissing = record.size == kMissing32;
  const bool compressedMissing = record.compressedSize == kMissing32;
  const bool offsetMissing = record.localOffset == kMissing32;
  bool zip64Seen = false;
  const bool extrasOk = ForEachExtra(
      p + kCentralSize + nameLength, extraLength,
      [&](std::uint16_t id, const unsigned char* data, std::size_t length) {
        if (id == kZip64Extra && !zip64Seen) {
          zip64Seen = true;
          return ApplyZip64(data, length,
                            {&record.size, &record.compressedSize, &record.localOffset},
                            {sizeMissing, compressedMissing, offsetMissing});
        }
        if (id == kUnicodePathExtra) {
          record.unicodePath = true;
        }
        return true;
      });
  if (!extrasOk || ((sizeMissing || compressedMissing || offsetMissing) && !zip64Seen)) {
    return Read::kDamaged;
  }
  at_ += total;
  position_ += total;
  ++read_;
  return Read::kRecord;
}

bool LocateData(NativeFile fd, std::uint64_t fileSize, const CentralRecord& record,
                std::uint64_t& data) {
  unsigned char fixed[kLocalSize];
  if (record.localOffset > fileSize || fileSize - record.localOffset < kLocalSize ||
      !ReadAt(fd, fixed, sizeof fixed, record.localOffset) || U32(fixed) != kLocalSignature) {
    return false;
  }
  const std::uint16_t flags = U16(fixed + 6);
  const std::uint16_t method = U16(fixed + 8);
  const std::size_t nameLength = U16(fixed + 26), extraLength = U16(fixed + 28);
  constexpr std::uint16_t kEncryption = kFlagEncrypted | kFlagStrongEncryption;
  if (method != record.method || (flags & kEncryption) != (record.flags & kEncryption) ||
      nameLength != record.name.size()) {
    return false;
  }
  const std::uint64_t variable = record.localOffset + kLocalSize;
  if (fileSize - variable < nameLength + extraLength) {
    return false;
  }
  std::vector<unsigned char> rest(nameLength + extraLength);
  if (!ReadAt(fd, rest.data(), rest.size(), variable) ||
      std::memcmp(rest.data(), record.name.data(), nameLength) != 0) {
    return false;
  }
  // Sizes and checksum the local header records: zero or "see ZIP64" means none recorded here;
  // any other value must be the central one.
  std::uint64_t size = U32(fixed + 22), compressed = U32(fixed + 18);
  const std::uint32_t crc = U32(fixed + 14);
  const bool sizeMissing = size == kMissing32, compressedMissing = compressed == kMissing32;
  bool agrees = true;
  const bool extrasOk = ForEachExtra(
      rest.data() + nameLength, extraLength,
      [&](std::uint16_t id, const unsigned char* p, std::size_t length) {
        if (id == kZip64Extra) {
          return ApplyZip64(p, length, {&size, &compressed}, {sizeMissing, compressedMissing});
        }
        if (id == kUnicodePathExtra) {
          agrees = false;  // a second name the central record does not carry
        }
        if (id == kXlExtra && length >= 1) {
          // A bitmap (7 bits a byte, high bit: another byte follows), then the fields it names.
          std::size_t at = 0;
          const unsigned bitmap = p[at];
          while (at < length && (p[at] & 0x80) != 0) {
            ++at;
          }
          ++at;
          if ((bitmap & 1) != 0) {
            if (at + 2 > length) {
              return true;
            }
            agrees = agrees && U16(p + at) >> 8 == record.madeBy >> 8;
            at += 2;
          }
          if ((bitmap & 2) != 0) {
            at += 2;
          }
          if ((bitmap & 4) != 0 && at + 4 <= length) {
            agrees = agrees && U32(p + at) == record.externalAttributes;
          }
        }
        return true;
      });
  if (!extrasOk || !agrees) {
    return false;
  }
  if ((crc != 0 && crc != record.crc) || (size != 0 && size != kMissing32 && size != record.size) ||
      (compressed != 0 && compressed != kMissing32 && compressed != record.compressedSize)) {
    return false;
  }
  data = variable + nameLength + extraLength;
  return data <= fileSize && record.compressedSize <= fileSize - data;
}

}  // namespace QRVSysZip
