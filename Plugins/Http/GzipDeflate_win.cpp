// SPDX-License-Identifier: MIT
// The gzip stream's deflate and CRC-32 on Windows, which has zlib (at its default level) but not
// ISA-L.
#include <zlib.h>

#include <vector>

#include "GzipStream.h"

namespace {

constexpr std::size_t kOutput = 1u << 16;
constexpr int kLevel = 6;

class ZlibDeflater : public GzipStream::Deflater {
 public:
  explicit ZlibDeflater(const GzipStream::Sink& sink) : sink_(sink), output_(kOutput) {
    // -15: raw deflate; the stream writes the gzip wrapper itself.
    ready_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~ZlibDeflater() override {
    if (ready_) {
      deflateEnd(&stream_);
    }
  }
  bool ready() const { return ready_; }

  bool Deflate(const void* data, std::size_t size) override { return Run(data, size, Z_NO_FLUSH); }
  bool Flush() override { return Run(nullptr, 0, Z_FULL_FLUSH); }
  bool End() override { return Run(nullptr, 0, Z_FINISH); }

 private:
  bool Run(const void* data, std::size_t size, int flush) {
    stream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream_.avail_in = static_cast<uInt>(size);
    for (;;) {
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<uInt>(output_.size());
      const int result = deflate(&stream_, flush);
      if (result == Z_STREAM_ERROR) {
        return false;
      }
      const std::size_t got = output_.size() - stream_.avail_out;
      if (got > 0 && !sink_(output_.data(), got)) {
        return false;
      }
      if (flush == Z_FINISH ? result == Z_STREAM_END
                            : stream_.avail_in == 0 && stream_.avail_out > 0) {
        return true;
      }
    }
  }

  const GzipStream::Sink& sink_;
  z_stream stream_{};
  std::vector<Bytef> output_;
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<GzipStream::Deflater> GzipStream::Deflater::Make(const Sink& sink) {
  auto deflater = std::make_unique<ZlibDeflater>(sink);
  return deflater->ready() ? std::move(deflater) : nullptr;
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return static_cast<std::uint32_t>(
      crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}
