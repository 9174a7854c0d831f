// SPDX-License-Identifier: MIT
// An owned POSIX file descriptor, closed when the object goes, and the one way a file given by
// name is opened for reading. Header-only, for the framework, the library, the host and the
// plug-ins alike. Not shared between threads.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class QRVSysFileDescriptor {
 public:
  explicit QRVSysFileDescriptor(int fd = -1) : fd_(fd) {}
  ~QRVSysFileDescriptor() { reset(); }
  QRVSysFileDescriptor(const QRVSysFileDescriptor&) = delete;
  QRVSysFileDescriptor& operator=(const QRVSysFileDescriptor&) = delete;
  QRVSysFileDescriptor(QRVSysFileDescriptor&& other) noexcept : fd_(other.release()) {}
  QRVSysFileDescriptor& operator=(QRVSysFileDescriptor&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the descriptor held (if any) and takes `fd`.
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the result: a failed close of a written file is a failed write.
  int Close() {
    const int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

// `path` opened for reading when, and only when, it is a regular file; `status` is then its fstat.
// The open never waits: O_NONBLOCK keeps a FIFO or a device at the name from blocking the caller,
// and is cleared once the descriptor is known to be a regular file. Otherwise the result holds
// no descriptor and errno tells why (EINVAL for a file that is not regular).
inline QRVSysFileDescriptor QRVSysOpenRegularFileForRead(const char* path, struct stat& status) {
  QRVSysFileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) {
    return file;
  }
  if (::fstat(file.get(), &status) != 0) {
    return QRVSysFileDescriptor();
  }
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return QRVSysFileDescriptor();
  }
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return QRVSysFileDescriptor();
  }
  return file;
}
