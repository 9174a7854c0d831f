/*
 * Implements the helpers of PluginFiles.h on plain POSIX descriptors: opening an archive, reading
 * and writing it, making an unnamed temporary file, and checking names and the environment. A
 * descriptor returned here belongs to the caller, who ends it with CloseFile, and a negative one
 * means failure. ReadAt takes its own offset and leaves the descriptor's position alone, while
 * WriteAll moves it, so Rewind matters only to code that goes on from the current position.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "PluginFiles.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

namespace {

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // Only an absolute TMPDIR counts: a relative one would make the place of the file depend on the
  // current directory of the process.
  if (tmp != nullptr && tmp[0] == '/') {
    return tmp;
  }
  return "/tmp";
}

}  // namespace

int OpenRegularFileForRead(const std::string& path, long long& size) {
  struct stat status {};
  QRVSysFileDescriptor file = QRVSysOpenRegularFileForRead(path.c_str(), status);
  size = file.valid() ? static_cast<long long>(status.st_size) : 0;
  return file.release();
}

long long ReadAt(int fd, void* buffer, std::size_t size, long long offset) {
  for (;;) {
    const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
    // A signal that arrives before any byte was read is no failure; the offset is unchanged, so
    // the same read is simply repeated.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n;
  }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    // write may take less than asked: of 10 bytes with 4 taken, the next round starts at byte 4
    // with 6 left.
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FlushFile(int fd) {
  // A file system without fsync (EINVAL) keeps nothing longer for asking.
  return fsync(fd) == 0 || errno == EINVAL;
}

bool Rewind(int fd) {
  return lseek(fd, 0, SEEK_SET) == 0;
}

void CloseFile(int fd) {
  if (fd >= 0) {
    close(fd);
  }
}

// A file that never has a name, so nothing else can open, replace or find it; mkstemp and an
// immediate unlink where the file system cannot make one.
int AnonymousTemporaryFile(std::string& why) {
  const std::string folder = TemporaryFolder();
  // With O_TMPFILE, O_EXCL means that the file cannot be given a name later through linkat.
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    return fd;
  }
  std::string pattern = folder + "/qrvsys-body-XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) {
    // The open descriptor keeps the data alive without the name; the space is freed when the last
    // descriptor closes.
    unlink(pattern.c_str());
  } else {
    why = std::strerror(errno);
  }
  return fd;
}

void RandomBytes(unsigned char* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got < size) {
    // Only names and boundaries come from here: unlikely to clash is enough.
    const unsigned long value =
        static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(std::time(nullptr));
    std::memcpy(bytes + got, &value, std::min(size - got, sizeof value));
  }
}

std::string LastPathComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

bool PlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/') {
      return false;
    }
  }
  return true;
}
