// SPDX-License-Identifier: MIT
#include "GzipStream.h"

#include <algorithm>

namespace {

// The most a stored block holds.
constexpr std::size_t kStoredBlock = 65535;

}  // namespace

GzipStream::GzipStream(Sink sink, bool sizeOnly) : sink_(std::move(sink)), sizeOnly_(sizeOnly) {
  if (!sizeOnly_) {
    block_.resize(kStoredBlock);
  }
}

GzipStream::~GzipStream() = default;

bool GzipStream::Begin() {
  if (begun_) {
    return !failed_;
  }
  begun_ = true;
  deflater_ = Deflater::Make(sink_);
  // No name, no time, the system unknown.
  static const unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
  failed_ = !deflater_ || !sink_(kHeader, sizeof kHeader);
  return !failed_;
}

bool GzipStream::EmitBlock() {
  if (blockSize_ == 0) {
    return true;
  }
  // Not the last block, stored: three bits at a byte boundary, then its length and that length's
  // complement.
  const std::size_t n = blockSize_;
  const unsigned char header[5] = {
      0, static_cast<unsigned char>(n & 0xff), static_cast<unsigned char>(n >> 8),
      static_cast<unsigned char>(~n & 0xff), static_cast<unsigned char>((~n >> 8) & 0xff)};
  blockSize_ = 0;
  failed_ = !sink_(header, sizeof header) || !sink_(sizeOnly_ ? nullptr : block_.data(), n);
  return !failed_;
}

bool GzipStream::Compress(const void* data, std::size_t size) {
  if (!Begin()) {
    return false;
  }
  if (size == 0) {
    return true;
  }
  if (!EmitBlock()) {
    return false;
  }
  crc_ = Crc32(crc_, data, size);
  size_ += static_cast<std::uint32_t>(size);
  flushed_ = false;
  failed_ = !deflater_->Deflate(data, size);
  return !failed_;
}

bool GzipStream::Store(const void* data, std::size_t size) {
  if (!Begin() || sizeOnly_) {
    return false;
  }
  if (size == 0) {
    return true;
  }
  if (!flushed_) {
    failed_ = !deflater_->Flush();
    flushed_ = true;
    if (failed_) {
      return false;
    }
  }
  crc_ = Crc32(crc_, data, size);
  size_ += static_cast<std::uint32_t>(size);
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const std::size_t n = std::min(size, kStoredBlock - blockSize_);
    std::copy(bytes, bytes + n, block_.data() + blockSize_);
    blockSize_ += n;
    bytes += n;
    size -= n;
    if (blockSize_ == kStoredBlock && !EmitBlock()) {
      return false;
    }
  }
  return true;
}

bool GzipStream::Store(std::size_t size) {
  if (!Begin() || !sizeOnly_) {
    return false;
  }
  if (size == 0) {
    return true;
  }
  if (!flushed_) {
    failed_ = !deflater_->Flush();
    flushed_ = true;
    if (failed_) {
      return false;
    }
  }
  while (size > 0) {
    const std::size_t n = std::min(size, kStoredBlock - blockSize_);
    blockSize_ += n;
    size -= n;
    if (blockSize_ == kStoredBlock && !EmitBlock()) {
      return false;
    }
  }
  return true;
}

bool GzipStream::Finish() {
  if (!Begin() || !EmitBlock() || !deflater_->End()) {
    failed_ = true;
    return false;
  }
  unsigned char trailer[8];
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
    trailer[4 + i] = static_cast<unsigned char>(size_ >> (8 * i));
  }
  failed_ = !sink_(trailer, sizeof trailer);
  return !failed_;
}
