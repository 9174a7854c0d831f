// An owned POSIX file descriptor, closed when it goes, and the one way the reference plug-ins open
// a file they were given by name.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~FileDescriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// `path` opened for reading when, and only when, it is a regular file; `status` is then its
// fstat. The open never waits: O_NONBLOCK keeps a FIFO or a device at the name from blocking the
// caller, and is cleared once the descriptor is known to be a regular file. Otherwise the
// descriptor is -1.
inline FileDescriptor OpenRegularFileForRead(const std::string& path, struct stat& status) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    return file;
  }
  const int flags = fcntl(file.get(), F_GETFL);
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return FileDescriptor(-1);
  }
  return file;
}
