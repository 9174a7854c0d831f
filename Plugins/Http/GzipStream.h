// SPDX-License-Identifier: MIT
// A gzip member written as its bytes come: what can be compressed is deflated with this build's
// fast compressor (ISA-L's level 1; zlib on Windows), and bytes that are deflate data already (a
// ZIP entry's) go in stored blocks as they are, which costs only their CRC-32: deflating them
// again would gain almost nothing at the cost of the send itself. Any bytes may take either way;
// the member inflates to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class GzipStream {
 public:
  // Takes each piece of the member; false stops the stream.
  using Sink = std::function<bool(const void* data, std::size_t size)>;

  // With `sizeOnly`, stored bytes come by their number (Store(size)) and the sink gets none of
  // them: only its sizes count.
  explicit GzipStream(Sink sink, bool sizeOnly = false);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // False once the stream has stopped (the sink refused, or no compressor could be had).
  bool Compress(const void* data, std::size_t size);
  bool Store(const void* data, std::size_t size);
  bool Store(std::size_t size);  // size only
  // The last block and the trailer.
  bool Finish();

  class Deflater;  // this build's raw deflate

 private:
  bool Begin();
  // The stored bytes gathered so far as one block.
  bool EmitBlock();

  Sink sink_;
  bool sizeOnly_;
  std::vector<unsigned char> block_;  // stored bytes waiting for their block
  std::size_t blockSize_ = 0;
  std::unique_ptr<Deflater> deflater_;
  std::uint32_t crc_ = 0;
  std::uint32_t size_ = 0;  // modulo 2^32, as the trailer keeps it
  bool begun_ = false;
  bool flushed_ = true;  // no deflated data since the last byte boundary
  bool failed_ = false;
};

// The CRC-32 of gzip and ZIP, with this build's fastest code.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// What each build gives the stream.
class GzipStream::Deflater {
 public:
  static std::unique_ptr<Deflater> Make(const Sink& sink);
  virtual ~Deflater() = default;
  // Deflates `size` more bytes.
  virtual bool Deflate(const void* data, std::size_t size) = 0;
  // Ends the output at a byte boundary, forgetting the history, so that stored blocks may follow.
  virtual bool Flush() = 0;
  // The last block, with nothing more to deflate.
  virtual bool End() = 0;
};
