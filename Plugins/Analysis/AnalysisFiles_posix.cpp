#include <archive.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "AnalysisFiles.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

ArchiveFile::ArchiveFile(const ArchiveName& name) {
  struct stat status {};
  QRVSysFileDescriptor file = QRVSysOpenRegularFileForRead(name.utf8.c_str(), status);
  if (file.valid()) {
    size_ = static_cast<std::uint64_t>(status.st_size);
    fd_ = file.release();
  }
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

int ArchiveFile::OpenReader(archive* reader, std::size_t blockSize) const {
  return archive_read_open_fd(reader, fd_, blockSize);
}

bool ArchiveFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd_, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteSummaryBeside(const ArchiveName& name, const std::string& bytes) {
  const std::string target = name.utf8 + kSummarySuffix;
  std::string temporary = target + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string ArchiveFileName(const std::string& utf8) {
  const std::size_t slash = utf8.rfind('/');
  return slash == std::string::npos ? utf8 : utf8.substr(slash + 1);
}
