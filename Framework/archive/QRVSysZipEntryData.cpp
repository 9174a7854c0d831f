#include "QRVSysZipEntryData.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZip {
namespace {

// Inflate input and output blocks: big enough that the system calls are few, small enough that
// eight workers stay far below the memory goal.
constexpr std::size_t kInputBlock = 256u << 10;
constexpr std::size_t kOutputBlock = 512u << 10;
// Blocks in flight between the inflating thread and the writing one.
constexpr std::size_t kRing = 4;

#if defined(__x86_64__) || defined(__i386__)
// The processor's way of writing a line back and dropping it from every cache, and its line size.
// CPUID leaf 1, EDX: CLFLUSH; leaf 7, EBX: CLFLUSHOPT.
constexpr unsigned kHasClflush = 1u << 19;
constexpr unsigned kHasClflushopt = 1u << 23;

struct LineFlush {
  enum Kind { kNone, kFlush, kFlushOpt } kind = kNone;
  std::size_t line = 64;
};

LineFlush ProbeLineFlush() {
  LineFlush flush;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (d & kHasClflush) == 0) {
    return flush;
  }
  if (const unsigned line = ((b >> 8) & 0xFF) * 8; line != 0 && (line & (line - 1)) == 0) {
    flush.line = line;
  }
  flush.kind = LineFlush::kFlush;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & kHasClflushopt) != 0) {
    flush.kind = LineFlush::kFlushOpt;
  }
  return flush;
}

__attribute__((target("clflushopt"))) void FlushOpt(const unsigned char* p,
                                                    const unsigned char* end, std::size_t line) {
  for (; p < end; p += line) {
    _mm_clflushopt(const_cast<unsigned char*>(p));
  }
  _mm_sfence();
}

void Flush(const unsigned char* p, const unsigned char* end, std::size_t line) {
  for (; p < end; p += line) {
    _mm_clflush(p);
  }
  _mm_mfence();
}
#endif

// Writes back and drops from every cache the lines of a block the writing thread has read. The
// inflating thread, on another core, fills the block again: lines still shared with the writing
// core would each have to be taken back from it while the inflate waits, which cost from nothing
// to 80% more than the inflate alone, from run to run. Dropped, they are only missing, and the
// inflate stays within a few percent of itself. CLFLUSHOPT where the processor has it, else
// CLFLUSH; without either, or on another processor, the blocks stay as they are (slower, never
// wrong: this changes where bytes are cached, never what they are).
void DropFromCaches(const unsigned char* block, std::size_t size) {
#if defined(__x86_64__) || defined(__i386__)
  static const LineFlush flush = ProbeLineFlush();
  const auto first = reinterpret_cast<std::uintptr_t>(block) & ~(flush.line - 1);
  const auto* p = reinterpret_cast<const unsigned char*>(first);
  switch (flush.kind) {
    case LineFlush::kFlushOpt:
      FlushOpt(p, block + size, flush.line);
      break;
    case LineFlush::kFlush:
      Flush(p, block + size, flush.line);
      break;
    case LineFlush::kNone:
      break;
  }
#else
  (void)block;
  (void)size;
#endif
}

// Where the output blocks go: written on this thread from one buffer, or handed to a writing
// thread through a small ring, so that inflating and writing overlap.
class Output {
 public:
  Output(NativeFile fd, unsigned char* own, bool overlap) : fd_(fd), own_(own) {
    if (overlap) {
      for (auto& block : ring_) {
        block.reset(new unsigned char[kOutputBlock]);
      }
      try {
        writer_ = std::thread([this] { WriterLoop(); });
      } catch (const std::system_error&) {
        // No second thread to be had: this one writes too.
      }
    }
  }
  ~Output() { Finish(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  unsigned char* Buffer() {
    if (!writer_.joinable()) {
      return own_;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return filled_ - written_ < kRing || error_ != 0; });
    return ring_[filled_ % kRing].get();
  }
  // Hands over the first `size` bytes of the last buffer, to be checksummed and written. Gives 0
  // or the status of a failed write.
  std::int32_t Put(std::size_t size) {
    if (!writer_.joinable()) {
      crc_ = crc32_gzip_refl(crc_, own_, size);
      return WriteAll(fd_, own_, size);
    }
    std::lock_guard lock(mutex_);
    if (error_ == 0) {
      sizes_[filled_ % kRing] = size;
      ++filled_;
      changed_.notify_all();
    }
    return error_;
  }
  // Waits for every block handed over. Gives 0 or the status of a failed write.
  std::int32_t Finish() {
    if (writer_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
      }
      writer_.join();
    }
    return error_;
  }
  // The CRC-32 of every byte handed over; after Finish.
  std::uint32_t Crc() const { return crc_; }

 private:
  void WriterLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return written_ < filled_ || done_; });
      if (written_ == filled_) {
        return;
      }
      const std::size_t slot = written_ % kRing;
      lock.unlock();
      // The checksum is taken here too, off the inflating thread, which is the slower one.
      crc_ = crc32_gzip_refl(crc_, ring_[slot].get(), sizes_[slot]);
      const std::int32_t error = WriteAll(fd_, ring_[slot].get(), sizes_[slot]);
      DropFromCaches(ring_[slot].get(), sizes_[slot]);
      lock.lock();
      if (error != 0 && error_ == 0) {
        error_ = error;
      }
      ++written_;
      if (error_ != 0) {
        written_ = filled_;  // nothing more is written once a write failed
      }
      changed_.notify_all();
    }
  }

  NativeFile fd_;
  unsigned char* own_;
  std::unique_ptr<unsigned char[]> ring_[kRing];
  std::size_t sizes_[kRing] = {};
  std::size_t filled_ = 0, written_ = 0;
  bool done_ = false;
  std::int32_t error_ = 0;
  std::uint32_t crc_ = 0;  // the writing thread's while it runs
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;
};

}  // namespace

EntryDataWriter::EntryDataWriter() = default;
EntryDataWriter::~EntryDataWriter() = default;

std::int32_t EntryDataWriter::Write(NativeFile archive, std::uint64_t data,
                                    const CentralRecord& record, std::uint64_t room, NativeFile out,
                                    bool overlap, DataObserver& observer) {
  if (record.method == kStored && record.compressedSize != record.size) {
    return QRVSysStatus::kBadArchive;
  }
  if (record.compressedSize == 0 && record.size == 0) {
    return record.crc == 0 ? QRVSysStatus::kOk : QRVSysStatus::kBadArchive;  // an empty file
  }
  if (!output_) {
    output_.reset(new unsigned char[kOutputBlock]);
  }
  Output sink(out, output_.get(), overlap);
  std::uint64_t produced = 0;  // every byte of output, also past the recorded size
  std::uint64_t left = record.compressedSize;
  const auto finish = [&](std::int32_t status) {
    const std::int32_t error = sink.Finish();
    return status == QRVSysStatus::kOk && error != 0 ? error : status;
  };

  if (record.method == kStored) {
    while (left > 0) {
      unsigned char* block = sink.Buffer();
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kOutputBlock));
      if (!ReadAt(archive, block, n, data)) {
        return finish(QRVSysStatus::kBadArchive);
      }
      if (const std::int32_t error = sink.Put(n); error != 0) {
        return finish(error);
      }
      data += n;
      left -= n;
      if (!observer.Block(n, n)) {
        return finish(QRVSysStatus::kCancelled);
      }
    }
    const std::int32_t status = finish(QRVSysStatus::kOk);
    return status == QRVSysStatus::kOk && sink.Crc() != record.crc ? QRVSysStatus::kBadArchive
                                                                   : status;
  }

  if (!input_) {
    input_.reset(new unsigned char[kInputBlock]);
    state_.reset(new inflate_state);
  }
  inflate_state& z = *state_;
  isal_inflate_init(&z);
  z.avail_in = 0;
  bool finished = false;
  unsigned char* block = nullptr;
  std::size_t used = 0;
  while (!finished) {
    std::uint64_t read = 0;
    if (z.avail_in == 0 && left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kInputBlock));
      if (!ReadAt(archive, input_.get(), n, data)) {
        return finish(QRVSysStatus::kBadArchive);
      }
      data += n;
      left -= n;
      read = n;
      z.next_in = input_.get();
      z.avail_in = static_cast<std::uint32_t>(n);
    }
    if (block == nullptr) {
      block = sink.Buffer();
      used = 0;
    }
    z.next_out = block + used;
    z.avail_out = static_cast<std::uint32_t>(kOutputBlock - used);
    if (isal_inflate(&z) != ISAL_DECOMP_OK) {
      return finish(QRVSysStatus::kBadArchive);
    }
    const std::size_t got = kOutputBlock - used - z.avail_out;
    used += got;
    produced += got;
    finished = z.block_state == ISAL_BLOCK_FINISH;
    if (produced > room) {
      return finish(QRVSysStatus::kLimitExceeded);
    }
    if (!finished && got == 0 && z.avail_in == 0 && left == 0) {
      return finish(QRVSysStatus::kBadArchive);  // the stream stops before its last block
    }
    std::uint64_t written = 0;
    if (used == kOutputBlock || finished) {
      // Only what the record announces is written; the rest is counted, against the bomb.
      const std::uint64_t before = produced - used;
      const std::size_t keep = static_cast<std::size_t>(
          before >= record.size ? 0 : std::min<std::uint64_t>(used, record.size - before));
      if (const std::int32_t error = sink.Put(keep); error != 0) {
        return finish(error);
      }
      written = keep;
      block = nullptr;
    }
    if ((read != 0 || written != 0) && !observer.Block(read, written)) {
      return finish(QRVSysStatus::kCancelled);
    }
  }
  const std::int32_t status = finish(QRVSysStatus::kOk);
  if (status != QRVSysStatus::kOk) {
    return status;
  }
  return produced == record.size && sink.Crc() == record.crc ? QRVSysStatus::kOk
                                                             : QRVSysStatus::kBadArchive;
}

}  // namespace QRVSysZip
