#include "QRVSysZipNative.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "QRVSysZipRules.h"
#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZip {

NativeFile NoFile() {
  return -1;
}

bool ReadAt(NativeFile file, void* buffer, std::size_t size, std::uint64_t at) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(file, p, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::int32_t WriteAll(NativeFile file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(file, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return QRVSysZipRules::WriteFailure(errno);
    }
    if (n == 0) {
      return QRVSysZipRules::WriteFailure(EIO);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return QRVSysStatus::kOk;
}

int Cores() {
  if (cpu_set_t allowed; ::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::max(1, CPU_COUNT(&allowed));
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::int32_t OwnedFile::Close() {
  const int fd = file_;
  file_ = NoFile();
  if (fd < 0 || ::close(fd) == 0) {
    return QRVSysStatus::kOk;
  }
  return QRVSysZipRules::WriteFailure(errno);
}

}  // namespace QRVSysZip
