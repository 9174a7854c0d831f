// SPDX-License-Identifier: MIT
// The system's open files as the archive service's own reader uses them, one implementation for
// each system (QRVSysZipNative_posix.cpp, QRVSysZipNative_win.cpp): positional reads of the
// archive from any thread, whole writes of an entry's data, the closing of what it created, and
// how many cores it may use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QRVSysZip {

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
#else
using NativeFile = int;  // a descriptor
#endif

// What holds no file.
NativeFile NoFile();

// Reads exactly `size` bytes of `file` from offset `at`, whatever the file position, from any
// thread; false on an error or at the end of the file.
bool ReadAt(NativeFile file, void* buffer, std::size_t size, std::uint64_t at);

// Writes all of `size` bytes at the file position: 0, or the status of the failed write
// (kNoSpace when the disk or the quota is full).
std::int32_t WriteAll(NativeFile file, const unsigned char* data, std::size_t size);

// The cores this process may run on (its affinity: a container's or taskset's share), at least 1.
int Cores();

// A file of its own, open for writing, closed on every path out.
class OwnedFile {
 public:
  OwnedFile() : file_(NoFile()) {}
  explicit OwnedFile(NativeFile file) : file_(file) {}
  ~OwnedFile() { Close(); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  OwnedFile(OwnedFile&& other) noexcept : file_(other.file_) { other.file_ = NoFile(); }
  OwnedFile& operator=(OwnedFile&& other) noexcept {
    if (this != &other) {
      Close();
      file_ = other.file_;
      other.file_ = NoFile();
    }
    return *this;
  }

  NativeFile get() const { return file_; }
  bool valid() const { return file_ != NoFile(); }
  // Closes now: 0, or the status of a failed close (a late disk-full, say).
  std::int32_t Close();

 private:
  NativeFile file_;
};

}  // namespace QRVSysZip
