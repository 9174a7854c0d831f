#include "ExtractCandidates.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <immintrin.h>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kInBlock = 256u << 10;
// Also the size of each Sink buffer, so a producer may fill a buffer up to this many bytes before
// calling Put.
constexpr std::size_t kOutBlock = 1u << 20;

struct Entry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  // The offset `local` points at the entry's local header, not at its data; DataOffset finds the
  // data from it.
  std::uint64_t compressed = 0, size = 0, local = 0;
};

// ZIP numbers are little-endian; putting them together from bytes works at any alignment. The
// bytes 50 4B give 0x4B50.
std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
  return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16;
}
std::uint64_t U64(const unsigned char* p) {
  return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

// True only when all the bytes were read: an end of file before that counts as a failure. pread
// takes its own offset and leaves the file position alone, so the workers can share one
// descriptor.
bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t at) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(at));
    if (n <= 0) {
      return false;
    }
    p += n, size -= static_cast<std::size_t>(n), at += static_cast<std::uint64_t>(n);
  }
  return true;
}

// write may take fewer bytes than offered, so the rest is offered again until nothing is left.
bool WriteAll(int fd, const unsigned char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) {
      return false;
    }
    p += n, size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Enough of the central directory for archives this benchmark writes itself (ZIP64 included).
bool ReadDirectory(int fd, std::vector<Entry>& entries) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 22) {
    return false;
  }
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes, so it starts
  // within the last 65557 bytes of the file.
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 65557));
  std::vector<unsigned char> end(tail);
  if (!ReadAt(fd, end.data(), tail, fileSize - tail)) {
    return false;
  }
  // The search goes backwards from the last place where a full record fits. An archive without a
  // comment matches at once.
  std::size_t at = tail - 22;
  while (U32(&end[at]) != 0x06054b50) {
    // Tested before the decrement, because `at` is unsigned and would wrap below zero.
    if (at == 0) {
      return false;
    }
    --at;
  }
  std::uint64_t count = U16(&end[at + 10]);
  std::uint64_t dirSize = U32(&end[at + 12]);
  std::uint64_t dirOffset = U32(&end[at + 16]);
  // A ZIP64 archive has a 20-byte locator right before the end record. It gives the offset of the
  // ZIP64 end record, whose 64-bit count, size and offset replace the narrower ones read above.
  if (at >= 20 && U32(&end[at - 20]) == 0x07064b50) {
    unsigned char z[56];
    if (!ReadAt(fd, z, sizeof z, U64(&end[at - 20 + 8])) || U32(z) != 0x06064b50) {
      return false;
    }
    count = U64(z + 32), dirSize = U64(z + 40), dirOffset = U64(z + 48);
  }
  std::vector<unsigned char> dir(dirSize);
  if (!ReadAt(fd, dir.data(), dir.size(), dirOffset)) {
    return false;
  }
  std::size_t p = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (p + 46 > dir.size() || U32(&dir[p]) != 0x02014b50) {
      return false;
    }
    Entry e;
    e.method = U16(&dir[p + 10]);
    e.crc = U32(&dir[p + 16]);
    e.compressed = U32(&dir[p + 20]);
    e.size = U32(&dir[p + 24]);
    const std::size_t nameLength = U16(&dir[p + 28]), extra = U16(&dir[p + 30]),
                      comment = U16(&dir[p + 32]);
    e.local = U32(&dir[p + 42]);
    e.name.assign(reinterpret_cast<const char*>(&dir[p + 46]), nameLength);
    // Walks the extra fields, each a two-byte id, a two-byte length and that many bytes of data.
    for (std::size_t x = p + 46 + nameLength; x + 4 <= p + 46 + nameLength + extra;) {
      const std::size_t id = U16(&dir[x]), len = U16(&dir[x + 2]);
      std::size_t v = x + 4;
      // The ZIP64 field stores only the values whose 32-bit place holds 0xFFFFFFFF, in the order
      // size, compressed size, local offset. That is why v moves on only past a value that was
      // taken: when the offset alone is wide, it comes first.
      if (id == 1) {
        if (e.size == 0xFFFFFFFFu)
          e.size = U64(&dir[v]), v += 8;
        if (e.compressed == 0xFFFFFFFFu)
          e.compressed = U64(&dir[v]), v += 8;
        if (e.local == 0xFFFFFFFFu)
          e.local = U64(&dir[v]);
      }
      x += 4 + len;
    }
    // The next header follows the 46 fixed bytes and the three variable parts: a name of 10 bytes
    // with no extra field or comment moves p by 56.
    p += 46 + nameLength + extra + comment;
    entries.push_back(std::move(e));
  }
  return true;
}

// Continues a running CRC-32: start with 0 and pass each result into the next call. Blocks fed in
// order give the same value as one call over all the bytes, whichever library is chosen.
std::uint32_t Crc(Checksum checksum, std::uint32_t crc, const unsigned char* p, std::size_t n) {
  switch (checksum) {
    case Checksum::kZlib:
      return static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
    case Checksum::kLibdeflate:
      return libdeflate_crc32(crc, p, n);
    case Checksum::kIsal:
    // kInInflate asks the inflater itself for the CRC; a caller that passes it here gets the ISA-L
    // routine.
    case Checksum::kInInflate:
      return crc32_gzip_refl(crc, p, n);
  }
  return crc;
}

// Where the inflated bytes go: a file, written on this thread or handed to a writer thread, or
// nowhere.
class Sink {
 public:
  // A writer thread is started only for a real descriptor. Without one, the methods below work on
  // the calling thread, and they tell the two modes apart by whether writer_ is joinable.
  Sink(int fd, bool overlap) : fd_(fd) {
    if (overlap && fd_ >= 0) {
      for (auto& b : buffers_) {
        b.reset(new unsigned char[kOutBlock]);
      }
      writer_ = std::thread([this] { WriterLoop(); });
    }
  }
  // Covers the callers that return early: destroying a std::thread that is still joinable would
  // end the process. After an earlier Finish this does nothing more.
  ~Sink() { Finish(); }
  // A buffer to fill: the writer thread's ring when overlapping, else one of our own.
  unsigned char* Buffer() {
    if (!writer_.joinable()) {
      if (!own_) {
        own_.reset(new unsigned char[kOutBlock]);
      }
      return own_.get();
    }
    std::unique_lock lock(mutex_);
    // Waits while all four buffers are queued. With filled_ at 6 and written_ at 2 the ring is
    // full; once written_ is 3, slot 6 % 4 = 2 is free again.
    changed_.wait(lock, [&] { return filled_ - written_ < kRing; });
    return buffers_[filled_ % kRing].get();
  }
  // Hands over the first `size` bytes of the buffer last given by Buffer, which must be called
  // again before more is filled in. With a writer thread, a true result says only that no write
  // has failed so far; Finish gives the final answer.
  bool Put(std::size_t size) {
    if (fd_ < 0 || size == 0) {
      return true;
    }
    if (!writer_.joinable()) {
      return WriteAll(fd_, own_.get(), size);
    }
    std::lock_guard lock(mutex_);
    // The size is stored before filled_ rises, since that is what makes the slot visible to the
    // writer.
    sizes_[filled_ % kRing] = size;
    ++filled_;
    changed_.notify_all();
    return !failed_;
  }
  bool Finish() {
    if (writer_.joinable()) {
      {
        // The lock ends with this block, before the join: the writer needs the mutex to wake up
        // and leave.
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
      }
      writer_.join();
    }
    return !failed_;
  }

 private:
  static constexpr std::size_t kRing = 4;
  void WriterLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return written_ < filled_ || done_; });
      // Reached with nothing queued only when done_ is set, so blocks handed over before Finish
      // are still written.
      if (written_ == filled_) {
        return;
      }
      const std::size_t slot = written_ % kRing;
      // Writing without the lock lets the producer fill other slots meanwhile. This slot cannot be
      // reused yet, because written_ rises only after the write.
      lock.unlock();
      const bool ok = WriteAll(fd_, buffers_[slot].get(), sizes_[slot]);
      lock.lock();
      // The loop goes on after a failed write, so that slots keep coming free and a producer
      // waiting in Buffer is not left hanging.
      failed_ = failed_ || !ok;
      ++written_;
      changed_.notify_all();
    }
  }
  int fd_;
  std::unique_ptr<unsigned char[]> own_;
  std::unique_ptr<unsigned char[]> buffers_[kRing];
  std::size_t sizes_[kRing] = {};
  // Both counters only rise; the slot is the counter modulo kRing, and their difference is the
  // number of blocks waiting.
  std::size_t filled_ = 0, written_ = 0;
  bool done_ = false, failed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;
};

// Gives UINT64_MAX when the local header cannot be read or has the wrong signature. The name and
// extra lengths are taken from the local header because they may differ from the directory's. A
// header at 100 with an 8-byte name and no extra field puts the data at 138.
std::uint64_t DataOffset(int fd, const Entry& e) {
  unsigned char local[30];
  if (!ReadAt(fd, local, sizeof local, e.local) || U32(local) != 0x04034b50) {
    return UINT64_MAX;
  }
  return e.local + 30 + U16(local + 26) + U16(local + 28);
}

// Streams one entry through zlib or ISA-L into `sink`.
bool InflateStream(int fd, const Entry& e, std::uint64_t data, Inflater inflater, Checksum checksum,
                   Sink& sink) {
  std::unique_ptr<unsigned char[]> in(new unsigned char[kInBlock]);
  std::uint64_t left = e.compressed, produced = 0;
  std::uint32_t crc = 0;
  z_stream z{};
  std::unique_ptr<inflate_state> isal;
  if (inflater == Inflater::kZlib) {
    // Negative window bits select raw deflate without a zlib header or trailer, which is how ZIP
    // stores it; 15 is the largest window.
    if (inflateInit2(&z, -15) != Z_OK) {
      return false;
    }
  } else {
    isal.reset(new inflate_state);
    isal_inflate_init(isal.get());
    // ISAL_GZIP_NO_HDR makes ISA-L compute the gzip CRC while it inflates, with no header
    // expected; ISAL_DEFLATE computes none, and Crc does it below.
    isal->crc_flag = checksum == Checksum::kInInflate ? ISAL_GZIP_NO_HDR : ISAL_DEFLATE;
  }
  bool finished = false, ok = true;
  unsigned char* out = sink.Buffer();
  std::size_t outUsed = 0;
  std::size_t inAvail = 0;
  unsigned char* inNext = in.get();
  while (!finished && ok) {
    // Input is refilled only once the last block is used up, so unread bytes are never
    // overwritten.
    if (inAvail == 0 && left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kInBlock));
      if (!ReadAt(fd, in.get(), n, data)) {
        ok = false;
        break;
      }
      data += n, left -= n, inAvail = n, inNext = in.get();
    }
    const std::size_t before = outUsed;
    if (inflater == Inflater::kZlib) {
      z.next_in = inNext, z.avail_in = static_cast<uInt>(inAvail);
      z.next_out = out + outUsed, z.avail_out = static_cast<uInt>(kOutBlock - outUsed);
      const int rc = inflate(&z, Z_NO_FLUSH);
      inNext = z.next_in, inAvail = z.avail_in;
      outUsed = kOutBlock - z.avail_out;
      finished = rc == Z_STREAM_END;
      // Z_BUF_ERROR means that no progress was possible; it is accepted only while compressed
      // bytes remain to be read.
      ok = rc == Z_OK || rc == Z_STREAM_END || (rc == Z_BUF_ERROR && left > 0);
    } else {
      isal->next_in = inNext, isal->avail_in = static_cast<std::uint32_t>(inAvail);
      isal->next_out = out + outUsed,
      isal->avail_out = static_cast<std::uint32_t>(kOutBlock - outUsed);
      const int rc = isal_inflate(isal.get());
      inNext = isal->next_in, inAvail = isal->avail_in;
      outUsed = kOutBlock - isal->avail_out;
      finished = isal->block_state == ISAL_BLOCK_FINISH;
      ok = rc == ISAL_DECOMP_OK;
    }
    // One output buffer may be filled over several rounds, so only the bytes added in this round
    // go into the CRC.
    if (checksum != Checksum::kInInflate && outUsed > before) {
      crc = Crc(checksum, crc, out + before, outUsed - before);
    }
    // A full buffer goes to the sink and must not be touched afterwards, so another is fetched.
    // After the last block none is needed, and a final Put of 0 bytes succeeds without writing.
    if (outUsed == kOutBlock || finished) {
      produced += outUsed;
      ok = ok && sink.Put(outUsed);
      out = finished ? out : sink.Buffer();
      outUsed = 0;
    }
    if (!finished && inAvail == 0 && left == 0 && outUsed < kOutBlock) {
      ok = false;  // the stream ends before its last block
    }
  }
  if (inflater == Inflater::kZlib) {
    inflateEnd(&z);
  } else if (checksum == Checksum::kInInflate) {
    crc = isal->crc;
  }
  // Finish has to come before success is reported, as a write on the other thread may fail after
  // the last Put.
  return ok && sink.Finish() && produced == e.size && crc == e.crc;
}

// For entries stored without compression. There is no inflater to compute a CRC here, so
// kInInflate falls back to ISA-L.
bool StoredCopy(int fd, const Entry& e, std::uint64_t data, Checksum checksum, Sink& sink) {
  std::uint32_t crc = 0;
  for (std::uint64_t left = e.size; left > 0;) {
    unsigned char* out = sink.Buffer();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kOutBlock));
    if (!ReadAt(fd, out, n, data)) {
      return false;
    }
    crc = Crc(checksum == Checksum::kInInflate ? Checksum::kIsal : checksum, crc, out, n);
    if (!sink.Put(n)) {
      return false;
    }
    data += n, left -= n;
  }
  return sink.Finish() && crc == e.crc;
}

// libdeflate: the compressed bytes and the output each in one buffer; a large output is a file
// mapped whole, whose dirty pages count as this process's memory until written back.
bool InflateWhole(int fd, int out, const Entry& e, std::uint64_t data, Checksum checksum,
                  std::uint64_t wholeBufferMax, libdeflate_decompressor* d) {
  std::vector<unsigned char> in(e.compressed);
  if (!ReadAt(fd, in.data(), in.size(), data)) {
    return false;
  }
  unsigned char* target = nullptr;
  std::vector<unsigned char> buffer;
  const bool mapped = out >= 0 && e.size > wholeBufferMax;
  if (mapped) {
    // The new file is empty and must get its full length first: touching mapped pages beyond the
    // end of a file raises SIGBUS.
    if (::ftruncate(out, static_cast<off_t>(e.size)) != 0) {
      return false;
    }
    void* p = ::mmap(nullptr, e.size, PROT_READ | PROT_WRITE, MAP_SHARED, out, 0);
    if (p == MAP_FAILED) {
      return false;
    }
    target = static_cast<unsigned char*>(p);
  } else {
    buffer.resize(e.size);
    target = buffer.data();
  }
  std::size_t actual = 0;
  // The checks run in order, so the CRC is computed only over output that was decoded to exactly
  // e.size bytes.
  const bool ok = libdeflate_deflate_decompress(d, in.data(), in.size(), target, e.size, &actual) ==
                      LIBDEFLATE_SUCCESS &&
                  actual == e.size &&
                  Crc(checksum == Checksum::kInInflate ? Checksum::kLibdeflate : checksum, 0,
                      target, e.size) == e.crc;
  if (mapped) {
    ::munmap(target, e.size);
    // The shared mapping has already put the bytes into the file, so no write follows.
    return ok;
  }
  return ok && (out < 0 || WriteAll(out, target, e.size));
}

class Folders {
 public:
  explicit Folders(int target) : target_(target) {}
  // Makes every folder above `name` once.
  void Make(const std::string& name) {
    // "a/b/c.txt" makes "a" and then "a/b". The final part is made only when a slash follows it,
    // as in a folder entry "a/b/".
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      const std::string dir = name.substr(0, slash);
      std::lock_guard lock(mutex_);
      // The folder is created while the lock is held, so another worker that finds the name in the
      // set can rely on the attempt having been made.
      if (made_.insert(dir).second) {
        ::mkdirat(target_, dir.c_str(), 0700);
      }
    }
  }

 private:
  int target_;
  std::mutex mutex_;
  std::set<std::string> made_;
};

// The product's layout for one large entry: ISA-L inflates into 512 KiB blocks on this thread,
// a writing thread takes the CRC-32 of each and writes it, four blocks in flight. How a block
// goes back to the inflating thread is the candidate.
class Handover {
 public:
  static constexpr std::size_t kBlock = 512u << 10;
  static constexpr std::size_t kRing = 4;

  Handover(int fd, HandoverKind kind, bool discard) : fd_(fd), kind_(kind), discard_(discard) {
    for (auto& b : blocks_) {
      b.reset(static_cast<unsigned char*>(std::aligned_alloc(64, kBlock)));
    }
    writer_ = std::thread([this] { WriterLoop(); });
  }
  ~Handover() { Finish(); }

  unsigned char* Buffer() {
    // The cooled ring waits for two free blocks and takes the older: never the one just read.
    const std::size_t most = kind_ == HandoverKind::kCooledRing ? kRing - 1 : kRing;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return filled_ - written_ < most; });
    return blocks_[filled_ % kRing].get();
  }
  void Put(std::size_t size) {
    std::lock_guard lock(mutex_);
    sizes_[filled_ % kRing] = size;
    ++filled_;
    changed_.notify_all();
  }
  bool Finish() {
    if (writer_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
      }
      writer_.join();
    }
    return !failed_;
  }
  std::uint32_t Crc() const { return crc_; }
  bool NonTemporal() const { return kind_ == HandoverKind::kNonTemporal; }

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
      unsigned char* block = blocks_[slot].get();
      crc_ = crc32_gzip_refl(crc_, block, sizes_[slot]);
      const bool ok = discard_ || WriteAll(fd_, block, sizes_[slot]);
      if (kind_ == HandoverKind::kEvicted) {
        EvictOpt(block, sizes_[slot]);
      } else if (kind_ == HandoverKind::kEvictedClflush) {
        Evict(block, sizes_[slot]);
      }
      lock.lock();
      failed_ = failed_ || !ok;
      ++written_;
      changed_.notify_all();
    }
  }
  __attribute__((target("clflushopt"))) static void EvictOpt(unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 64) {
      _mm_clflushopt(p + i);
    }
    _mm_sfence();
  }
  static void Evict(unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 64) {
      _mm_clflush(p + i);
    }
    _mm_mfence();
  }

  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  int fd_;
  HandoverKind kind_;
  bool discard_;
  std::unique_ptr<unsigned char, Free> blocks_[kRing];
  std::size_t sizes_[kRing] = {};
  std::size_t filled_ = 0, written_ = 0;
  bool done_ = false, failed_ = false;
  std::uint32_t crc_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;
};

// Copies `n` bytes to `d` with stores that bypass the caches (32-byte aligned ones; the rest
// plainly).
__attribute__((target("avx2"))) void StreamCopy(unsigned char* d, const unsigned char* s,
                                                std::size_t n) {
  std::size_t i = 0;
  for (; i < n && (reinterpret_cast<std::uintptr_t>(d + i) & 31) != 0; ++i) {
    d[i] = s[i];
  }
  for (; i + 32 <= n; i += 32) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
  }
  std::memcpy(d + i, s + i, n - i);
  _mm_sfence();
}

// One deflated entry through `handover`. For non-temporal stores ISA-L inflates into a 64 KiB
// buffer that stays in this core's cache, copied out with streaming stores.
bool InflateHandedOver(int fd, const Entry& e, std::uint64_t data, Handover& handover) {
  constexpr std::size_t kHot = 64u << 10;
  std::unique_ptr<unsigned char[]> in(new unsigned char[kInBlock]);
  std::unique_ptr<unsigned char[]> hot(handover.NonTemporal() ? new unsigned char[kHot] : nullptr);
  inflate_state z;
  isal_inflate_init(&z);
  z.avail_in = 0;
  std::uint64_t left = e.compressed, produced = 0;
  unsigned char* block = handover.Buffer();
  std::size_t used = 0;
  for (bool finished = false; !finished;) {
    if (z.avail_in == 0 && left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kInBlock));
      if (!ReadAt(fd, in.get(), n, data)) {
        return false;
      }
      data += n, left -= n;
      z.next_in = in.get(), z.avail_in = static_cast<std::uint32_t>(n);
    }
    const std::size_t room =
        hot ? std::min(kHot, Handover::kBlock - used) : Handover::kBlock - used;
    z.next_out = hot ? hot.get() : block + used;
    z.avail_out = static_cast<std::uint32_t>(room);
    if (isal_inflate(&z) != ISAL_DECOMP_OK) {
      return false;
    }
    const std::size_t got = room - z.avail_out;
    if (hot) {
      StreamCopy(block + used, hot.get(), got);
    }
    used += got, produced += got;
    finished = z.block_state == ISAL_BLOCK_FINISH;
    if (!finished && got == 0 && z.avail_in == 0 && left == 0) {
      return false;  // the stream ends before its last block
    }
    if (used == Handover::kBlock || finished) {
      handover.Put(used);
      block = finished ? nullptr : handover.Buffer();
      used = 0;
    }
  }
  return handover.Finish() && produced == e.size && handover.Crc() == e.crc;
}

}  // namespace

// The target folder must already exist, and the files must not: O_EXCL makes an existing one a
// failure. Files extracted before a failure are left in place.
bool ExtractRaw(const std::string& archive, const std::string& target, const RawOptions& options) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  const int dir = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<Entry> entries;
  bool ok = fd >= 0 && dir >= 0 && ReadDirectory(fd, entries);
  Folders folders(dir);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{!ok};
  const auto work = [&] {
    // Each worker has its own decompressor, since one libdeflate decompressor cannot serve two
    // threads at once.
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
        options.inflater == Inflater::kLibdeflate ? libdeflate_alloc_decompressor() : nullptr,
        &libdeflate_free_decompressor);
    // The atomic increment gives each index to one worker. `failed` is tested first, so after a
    // failure no new entry is begun, though entries in progress run to their end.
    for (std::size_t i; !failed && (i = next++) < entries.size();) {
      const Entry& e = entries[i];
      if (!e.name.empty() && e.name.back() == '/') {
        folders.Make(e.name);
        continue;
      }
      folders.Make(e.name);
      // Read and write: a file mapped for libdeflate needs both.
      const int out =
          ::openat(dir, e.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      const std::uint64_t data = DataOffset(fd, e);
      bool done = out >= 0 && data != UINT64_MAX;
      if (done) {
        // The sink lives in this inner block so that its writer thread has ended before `out` is
        // closed below. libdeflate gets no writer thread, as InflateWhole writes its output
        // itself.
        Sink sink(out, e.size >= options.overlapFrom && options.inflater != Inflater::kLibdeflate);
        if (e.method == 0) {
          done = StoredCopy(fd, e, data, options.checksum, sink);
        } else if (options.inflater == Inflater::kLibdeflate) {
          done = InflateWhole(fd, out, e, data, options.checksum, options.wholeBufferMax, d.get());
        } else {
          done = InflateStream(fd, e, data, options.inflater, options.checksum, sink);
        }
      }
      if (out >= 0) {
        ::close(out);
      }
      if (!done) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  // Counting starts at 1 because the calling thread works too; with one worker no thread is
  // started.
  for (int w = 1; w < options.workers; ++w) {
    threads.emplace_back(work);
  }
  work();
  for (auto& t : threads) {
    t.join();
  }
  if (fd >= 0)
    ::close(fd);
  if (dir >= 0)
    ::close(dir);
  return !failed;
}

bool InflateOnly(const std::string& archive, Inflater inflater, Checksum checksum) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<Entry> entries;
  bool ok = fd >= 0 && ReadDirectory(fd, entries);
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  for (const Entry& e : entries) {
    // Only deflated entries (method 8) are measured. After a failure the remaining entries are
    // passed over and the result stays false.
    if (!ok || e.method != 8) {
      continue;
    }
    const std::uint64_t data = DataOffset(fd, e);
    // Without a descriptor the sink drops what it is given, so no file writing enters the
    // measurement.
    Sink sink(-1, false);
    ok = data != UINT64_MAX && (inflater == Inflater::kLibdeflate
                                    ? InflateWhole(fd, -1, e, data, checksum, UINT64_MAX, d.get())
                                    : InflateStream(fd, e, data, inflater, checksum, sink));
  }
  if (fd >= 0)
    ::close(fd);
  return ok;
}

double ChecksumSeconds(Checksum checksum, const unsigned char* data, std::size_t bytes) {
  const auto start = std::chrono::steady_clock::now();
  // The volatile target keeps the compiler from dropping a checksum whose result is not used.
  volatile std::uint32_t sink = Crc(checksum, 0, data, bytes);
  (void)sink;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ExtractWithLibarchiveWorkers(const std::string& archive, const std::string& target,
                                  int workers) {
  const int dir = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return false;
  }
  Folders folders(dir);
  std::atomic<bool> failed{false};
  const auto work = [&](int share) {
    // Each worker opens the archive for itself, because a libarchive handle keeps one reading
    // position and cannot be shared between threads.
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, archive.c_str(), 1 << 20) != ARCHIVE_OK) {
      failed = true;
      archive_read_free(a);
      return;
    }
    archive_entry* entry = nullptr;
    for (int index = 0; !failed; ++index) {
      const int rc = archive_read_next_header(a, &entry);
      if (rc == ARCHIVE_EOF) {
        break;
      }
      if (rc != ARCHIVE_OK) {
        failed = true;
        break;
      }
      // Each worker walks the headers in the same order, so the index alone divides the work: with
      // three workers, share 1 takes entries 1, 4 and 7.
      if (index % workers != share) {
        continue;  // the next header call skips the data, by seeking
      }
      const std::string name = archive_entry_pathname(entry);
      // Called before the type check so that folder entries, whose names end in a slash, are
      // created here as well.
      folders.Make(name);
      if (archive_entry_filetype(entry) != AE_IFREG) {
        continue;
      }
      const int out =
          ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (out < 0) {
        failed = true;
        break;
      }
      for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF) {
          break;
        }
        if (r != ARCHIVE_OK || !WriteAll(out, static_cast<const unsigned char*>(block), size)) {
          failed = true;
          // Leaves just the block loop, so the output is still closed; the outer loop then ends
          // because `failed` is set.
          break;
        }
      }
      ::close(out);
    }
    archive_read_free(a);
  };
  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) {
    threads.emplace_back(work, w);
  }
  work(0);
  for (auto& t : threads) {
    t.join();
  }
  ::close(dir);
  return !failed;
}

bool ExtractHandedOver(const std::string& archive, const std::string& target, HandoverKind kind,
                       bool discard) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  const int dir = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<Entry> entries;
  bool ok = fd >= 0 && dir >= 0 && ReadDirectory(fd, entries);
  Folders folders(dir);
  for (const Entry& e : entries) {
    if (!ok || e.method != 8 || e.size < (4u << 20)) {
      continue;  // only the large entries: the writing of the rest is not the question
    }
    folders.Make(e.name);
    const int out = discard ? -1
                            : ::openat(dir, e.name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::uint64_t data = DataOffset(fd, e);
    ok = (discard || out >= 0) && data != UINT64_MAX;
    if (ok) {
      Handover handover(out, kind, discard);
      ok = InflateHandedOver(fd, e, data, handover);
    }
    if (out >= 0) {
      ::close(out);
    }
  }
  if (fd >= 0)
    ::close(fd);
  if (dir >= 0)
    ::close(dir);
  return ok;
}
