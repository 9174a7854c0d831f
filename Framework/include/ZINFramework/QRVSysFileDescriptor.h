// An owned POSIX file descriptor, closed when the object goes. Header-only, for the framework, the
// library and the plug-ins alike. Not shared between threads.
#pragma once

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
