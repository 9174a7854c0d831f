#include "ZINFramework/QRVSysZipEntryCheck.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "QRVSysZipDirectory.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

// As the extraction's blocks: few system calls, a small part of any memory budget.
constexpr std::size_t kInputBlock = 256u << 10;
constexpr std::size_t kOutputBlock = 512u << 10;

}  // namespace

struct QRVSysZipEntryChecker::Buffers {
  unsigned char input[kInputBlock];
  unsigned char output[kOutputBlock];
  inflate_state state;
};

QRVSysZipEntryChecker::QRVSysZipEntryChecker() = default;
QRVSysZipEntryChecker::~QRVSysZipEntryChecker() = default;

std::int32_t QRVSysZipEntryChecker::Check(int archive, std::uint64_t archiveSize,
                                          const QRVSysZipEntryRecord& record, Progress progress,
                                          void* context, std::uint64_t& produced) {
  using QRVSysStatus::kBadArchive;
  using QRVSysStatus::kCancelled;
  using QRVSysStatus::kOk;
  produced = 0;
  QRVSysZip::CentralRecord central;
  central.name = record.name;
  central.madeBy = record.madeBy;
  central.flags = record.flags;
  central.method = record.method;
  central.crc = record.crc;
  central.externalAttributes = record.externalAttributes;
  central.compressedSize = record.compressedSize;
  central.size = record.size;
  central.localOffset = record.localOffset;
  std::uint64_t data = 0;
  if ((record.flags & (QRVSysZip::kFlagEncrypted | QRVSysZip::kFlagStrongEncryption)) != 0 ||
      (record.method != QRVSysZip::kStored && record.method != QRVSysZip::kDeflated) ||
      (record.method == QRVSysZip::kStored && record.compressedSize != record.size) ||
      !QRVSysZip::LocateData(archive, archiveSize, central, data)) {
    return kBadArchive;
  }
  if (!buffers_) {
    buffers_.reset(new Buffers);
  }
  Buffers& b = *buffers_;
  std::uint32_t crc = 0;
  std::uint64_t left = record.compressedSize;

  if (record.method == QRVSysZip::kStored) {
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kOutputBlock));
      if (!QRVSysZip::ReadAt(archive, b.output, n, data)) {
        return kBadArchive;
      }
      crc = crc32_gzip_refl(crc, b.output, n);
      data += n;
      left -= n;
      produced += n;
      if (progress != nullptr && !progress(context, produced)) {
        return kCancelled;
      }
    }
    return crc == record.crc ? kOk : kBadArchive;
  }

  inflate_state& z = b.state;
  isal_inflate_init(&z);
  z.avail_in = 0;
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kInputBlock));
      if (!QRVSysZip::ReadAt(archive, b.input, n, data)) {
        return kBadArchive;
      }
      data += n;
      left -= n;
      z.next_in = b.input;
      z.avail_in = static_cast<std::uint32_t>(n);
    }
    z.next_out = b.output;
    z.avail_out = static_cast<std::uint32_t>(kOutputBlock);
    if (isal_inflate(&z) != ISAL_DECOMP_OK) {
      return kBadArchive;
    }
    const std::size_t got = kOutputBlock - z.avail_out;
    const bool finished = z.block_state == ISAL_BLOCK_FINISH;
    // Output past the recorded size is never checked: the entry is wrong already.
    if (got > record.size - produced) {
      return kBadArchive;
    }
    crc = crc32_gzip_refl(crc, b.output, got);
    produced += got;
    if (finished) {
      // ISA-L reads ahead: what it holds unused, whole bytes of it, follows the stream.
      const std::uint64_t unused = z.avail_in + static_cast<std::uint64_t>(z.read_in_length) / 8;
      return left == 0 && unused == 0 && produced == record.size && crc == record.crc ? kOk
                                                                                      : kBadArchive;
    }
    if (got == 0 && z.avail_in == 0 && left == 0) {
      return kBadArchive;  // the stream stops before its last block
    }
    if (progress != nullptr && !progress(context, produced)) {
      return kCancelled;
    }
  }
}
