// SPDX-License-Identifier: MIT
// The gzip stream's deflate and CRC-32 where ISA-L is at hand: its level 1.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <vector>

#include "GzipStream.h"

namespace {

constexpr std::size_t kOutput = 1u << 16;

class IsalDeflater : public GzipStream::Deflater {
 public:
  explicit IsalDeflater(const GzipStream::Sink& sink)
      : sink_(sink), levelBuffer_(ISAL_DEF_LVL1_DEFAULT), output_(kOutput) {
    isal_deflate_init(&stream_);
    stream_.level = 1;
    stream_.level_buf = levelBuffer_.data();
    stream_.level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
    stream_.gzip_flag = IGZIP_DEFLATE;
  }

  bool Deflate(const void* data, std::size_t size) override {
    return Run(data, size, NO_FLUSH, false);
  }
  bool Flush() override { return Run(nullptr, 0, FULL_FLUSH, false); }
  bool End() override { return Run(nullptr, 0, NO_FLUSH, true); }

 private:
  bool Run(const void* data, std::size_t size, std::uint16_t flush, bool end) {
    stream_.next_in = static_cast<std::uint8_t*>(const_cast<void*>(data));
    stream_.avail_in = static_cast<std::uint32_t>(size);
    stream_.flush = flush;
    stream_.end_of_stream = end ? 1 : 0;
    for (;;) {
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<std::uint32_t>(output_.size());
      if (isal_deflate(&stream_) != COMP_OK) {
        return false;
      }
      const std::size_t got = output_.size() - stream_.avail_out;
      if (got > 0 && !sink_(output_.data(), got)) {
        return false;
      }
      // Done once the input is taken and the output no longer fills the buffer (at the end: the
      // stream is closed).
      const bool taken = stream_.avail_in == 0 && stream_.avail_out > 0;
      if (taken && (!end || stream_.internal_state.state == ZSTATE_END)) {
        return true;
      }
    }
  }

  const GzipStream::Sink& sink_;
  isal_zstream stream_{};
  std::vector<std::uint8_t> levelBuffer_;
  std::vector<std::uint8_t> output_;
};

}  // namespace

std::unique_ptr<GzipStream::Deflater> GzipStream::Deflater::Make(const Sink& sink) {
  return std::make_unique<IsalDeflater>(sink);
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}
