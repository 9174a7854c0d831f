// SPDX-License-Identifier: MIT
#include "EntryInflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <vector>

#include "ZipDirectory.h"

namespace {

// Big enough that the system calls and calls into ISA-L are few, small enough to stay in the
// caches.
constexpr std::size_t kInputBlock = 256u << 10;
constexpr std::size_t kOutputBlock = 512u << 10;
constexpr std::uint16_t kStored = 0;

}  // namespace

struct EntryInflater::Buffers {
  std::vector<unsigned char> input = std::vector<unsigned char>(kInputBlock);
  std::vector<unsigned char> output = std::vector<unsigned char>(kOutputBlock);
  inflate_state state{};
};

EntryInflater::EntryInflater() : buffers_(std::make_unique<Buffers>()) {}
EntryInflater::~EntryInflater() = default;

bool EntryInflater::Available() {
  return true;
}

bool EntryInflater::Copy(int fd, const EntryData& data, std::uint64_t skip, const Put& put,
                         std::uint64_t& given, std::uint32_t& crc) {
  given = 0;
  crc = 0;
  std::uint32_t running = 0;  // over every byte kept, up to the entry's size
  std::uint64_t kept = 0;
  // Keeps `size` more bytes of output (those within the entry's size) and hands on what lies
  // past `skip`; false when `put` refused them.
  const auto keep = [&](const unsigned char* bytes, std::size_t size) {
    running = crc32_gzip_refl(running, bytes, size);
    const std::uint64_t end = kept + size;
    if (end > skip) {
      const std::size_t from = kept >= skip ? 0 : static_cast<std::size_t>(skip - kept);
      if (!put(reinterpret_cast<const char*>(bytes) + from, size - from)) {
        return false;
      }
      given += size - from;
      crc = running;
    }
    kept = end;
    return true;
  };

  std::vector<unsigned char>& input = buffers_->input;
  long long at = data.offset;
  std::uint64_t left = data.compressedSize;
  if (data.method == kStored) {
    if (data.compressedSize != data.size) {
      return false;
    }
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
      if (!ReadExactly(fd, input.data(), n, at) || !keep(input.data(), n)) {
        return false;
      }
      at += static_cast<long long>(n);
      left -= n;
    }
    return running == data.crc;
  }

  inflate_state& z = buffers_->state;
  isal_inflate_init(&z);
  std::vector<unsigned char>& output = buffers_->output;
  std::uint64_t produced = 0;  // also past the entry's size, which is then wrong
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
      if (!ReadExactly(fd, input.data(), n, at)) {
        return false;
      }
      at += static_cast<long long>(n);
      left -= n;
      z.next_in = input.data();
      z.avail_in = static_cast<std::uint32_t>(n);
    }
    z.next_out = output.data();
    z.avail_out = static_cast<std::uint32_t>(output.size());
    // The output of a call that fails is not handed on: only what a valid stream gives is.
    if (isal_inflate(&z) != ISAL_DECOMP_OK) {
      return false;
    }
    const std::size_t got = output.size() - z.avail_out;
    const std::uint64_t within =
        produced >= data.size ? 0 : std::min<std::uint64_t>(got, data.size - produced);
    produced += got;
    if (within > 0 && !keep(output.data(), static_cast<std::size_t>(within))) {
      return false;
    }
    if (produced > data.size) {
      return false;  // more than the entry holds
    }
    if (z.block_state == ISAL_BLOCK_FINISH) {
      break;
    }
    if (got == 0 && z.avail_in == 0 && left == 0) {
      return false;  // the stream stops before its last block
    }
  }
  // ISA-L holds whole bytes it has read ahead in its bit buffer: they are not the stream's.
  const std::uint64_t unused = z.avail_in + static_cast<std::uint64_t>(z.read_in_length / 8);
  return left == 0 && unused == 0 && produced == data.size && running == data.crc;
}
