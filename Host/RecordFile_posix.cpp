#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "RecordFile.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

namespace {

// Opens `path` with `access` (O_RDONLY, O_WRONLY) without waiting: a FIFO or a device at the name
// cannot hold the open. Gives the descriptor, in blocking mode again, of a regular file only; else
// none, with `why` saying what was wrong.
QRVSysFileDescriptor OpenRegularFile(const std::string& path, int access, struct stat& st,
                                     std::string& why) {
  QRVSysFileDescriptor fd(::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    why = std::strerror(errno);
    return QRVSysFileDescriptor();
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return QRVSysFileDescriptor();
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    why = std::strerror(errno);
    return QRVSysFileDescriptor();
  }
  return fd;
}

RecordFile::Identity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

bool RecordFile::ReadRegularFile(const std::string& path, std::size_t limit, Contents& contents,
                                 std::string& why) {
  struct stat st {};
  const QRVSysFileDescriptor fd = OpenRegularFile(path, O_RDONLY, st, why);
  if (!fd.valid()) {
    return false;
  }
  contents.size = static_cast<long long>(st.st_size);
  contents.identity = IdentityOf(st);
  contents.bytes.assign(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n =
        ::pread(fd.get(), contents.bytes.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  contents.bytes.resize(got);
  return true;
}

bool RecordFile::WriteOverSameFile(const std::string& path, const Identity& identity,
                                   const void* bytes, std::size_t size) {
  struct stat st {};
  std::string why;
  QRVSysFileDescriptor fd = OpenRegularFile(path, O_WRONLY, st, why);
  if (!fd.valid() || IdentityOf(st) != identity) {
    return false;
  }
  const char* data = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd.get(), data + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The file holds exactly the record, as when it was read; a failed close is a failed write.
  return ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0 && fd.Close() == 0;
}
