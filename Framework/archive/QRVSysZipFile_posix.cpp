#include "QRVSysZipFilePrivate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "QRVSysArchiveNames.h"
#include "QRVSysZipDirectory.h"
#include "QRVSysZipExtraction.h"
#include "QRVSysZipRules.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

using QRVSysZipRules::WriteFailure;
using Fd = QRVSysFileDescriptor;

// Big reads keep libarchive's copies and our write() calls few.
constexpr std::size_t kReadBlock = 1u << 20;

// A file's data through write(), which may write less than it was given.
class DescriptorFile final : public QRVSysZipFilePrivate::EntryFile {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {}
  bool Seek(std::uint64_t offset) override {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }
  std::int32_t Write(const char* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        return WriteFailure(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    return QRVSysStatus::kOk;
  }
  std::int32_t Extend(std::uint64_t length) override {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < length &&
        ::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      return WriteFailure(errno);
    }
    return QRVSysStatus::kOk;
  }

 private:
  int fd_;
};

// Two readers, one per archive: an archive whose central directory describes it whole, with
// stored and deflated entries only, is read through that directory alone (QRVSysZipExtraction.h:
// in parallel, ISA-L's inflate); any other (no central directory, a damaged one, other methods,
// Unicode names in extra fields) through libarchive alone, as it always was. The rules on names,
// folders, the budget and the bounds are the same for both.
class PosixZipFile final : public QRVSysZipFilePrivate {
 public:
  std::int32_t Open(const std::string& path) override;
  std::int32_t Extract(const std::string& target, bool keepFolders) override;
  std::int32_t Close() override;

 private:
  std::int32_t ExtractEntry(archive_entry* entry, int targetFd, bool keepFolders);

  Fd archiveFd_;
  bool open_ = false;
  QRVSysZip::CentralDirectory directory_;  // reader_ stays empty when this one reads
};

}  // namespace

QRVSysZipFilePrivate* QRVSysZipFilePrivate::Make() {
  return new PosixZipFile;
}

std::int32_t PosixZipFile::Open(const std::string& path) {
  if (open_) {
    return QRVSysStatus::kFailed;  // already open
  }
  // The open never waits for a FIFO's writer; what is not a regular file is refused before
  // anything is read from it.
  struct stat st {};
  Fd fd = QRVSysOpenRegularFileForRead(path.c_str(), st);
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return QRVSysStatus::kNotFound;
    }
    return errno == EINVAL ? QRVSysStatus::kBadArchive : QRVSysStatus::kFailed;
  }
  archiveSize_ = static_cast<std::uint64_t>(st.st_size);
  if (!QRVSysZip::OwnReaderWanted() || !directory_.Open(fd.get(), archiveSize_) ||
      !QRVSysZip::Extractable(directory_)) {
    if (!NewReader()) {
      return QRVSysStatus::kFailed;
    }
    // The format is recognised while opening: anything but a ZIP archive fails here.
    if (archive_read_open_fd(reader_.handle, fd.get(), kReadBlock) != ARCHIVE_OK) {
      reader_.Free();
      return QRVSysStatus::kBadArchive;
    }
  }
  archiveFd_ = std::move(fd);
  open_ = true;
  extracted_ = false;
  bytesWritten = 0;
  return QRVSysStatus::kOk;
}

std::int32_t PosixZipFile::Extract(const std::string& target, bool keepFolders) {
  if (!open_ || extracted_) {
    return QRVSysStatus::kFailed;  // not open, or the archive was read already
  }
  extracted_ = true;
  bytesWritten = 0;
  // Everything is created relative to this descriptor: no chdir, which a threaded GUI process
  // cannot afford, and no path that a link planted later could redirect.
  // The target itself is not followed either: a link swapped in for it would redirect everything.
  Fd targetFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!targetFd.valid()) {
    // O_DIRECTORY|O_NOFOLLOW on a link gives ENOTDIR (or ELOOP): tell it from a missing target.
    struct stat link {};
    if (errno == ELOOP ||
        (errno == ENOTDIR && ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) {
      return QRVSysStatus::kUnsafeEntry;
    }
    return errno == ENOENT || errno == ENOTDIR ? QRVSysStatus::kNotFound : QRVSysStatus::kFailed;
  }
  bounds_ = QRVSysZipRules::Bounds{};
  bounds_.budget = QRVSysZipRules::Budget(archiveSize_, [&](std::uint64_t& free) {
    struct statvfs vfs {};
    if (::fstatvfs(targetFd.get(), &vfs) != 0) {
      return false;
    }
    free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
  });
  if (reader_.handle != nullptr) {
    // libarchive reads every header of the archive here, on this thread.
    const QRVSysArchiveNameLocale names;
    return ExtractEntries(
        [&](archive_entry* entry) { return ExtractEntry(entry, targetFd.get(), keepFolders); });
  }
  QRVSysZip::Target tree(targetFd.get());
  QRVSysZip::ExtractionRequest request;
  request.archive = archiveFd_.get();
  request.archiveSize = archiveSize_;
  request.target = &tree;
  request.keepFolders = keepFolders;
  request.workers = QRVSysZip::WorkerCount(directory_.Count());
  request.progress = progress;
  request.progressContext = progressContext;
  return QRVSysZip::ExtractDirectory(request, directory_, bounds_, bytesWritten);
}

std::int32_t PosixZipFile::ExtractEntry(archive_entry* entry, int targetFd, bool keepFolders) {
  // Names as stored (UTF-8 for every archive that says so), not through the process locale.
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) {
    name = archive_entry_pathname(entry);
  }
  if (name == nullptr) {
    return QRVSysStatus::kUnsafeEntry;
  }
  bool isDirectory = false;
  bool make = false;
  const std::int32_t admitted =
      Admit(entry, name, QRVSysZipRules::kNames, keepFolders, isDirectory, make);
  if (admitted < 0 || !make) {
    return admitted;
  }

  const std::size_t folders = isDirectory ? components_.size() : components_.size() - 1;
  Fd parent;
  int at = targetFd;
  std::size_t pathLength = 0;
  bool fresh = false;  // below a folder just made, nothing is there to be looked for
  for (std::size_t i = 0; i < folders; ++i) {
    pathLength += (i == 0 ? 0 : 1) + components_[i].size();
    // The last folder of a directory entry is the entry itself, spent for already.
    const bool implied = !isDirectory || i + 1 < folders;
    Fd next;
    const std::int32_t status = QRVSysZipRules::OpenDirectory(bounds_, at, components_[i],
                                                              pathLength, implied, fresh, next);
    if (status < 0) {
      return status;
    }
    parent = std::move(next);
    at = parent.get();
  }
  if (isDirectory) {
    return QRVSysStatus::kOk;
  }

  if (!Fits(entry)) {
    return QRVSysStatus::kLimitExceeded;
  }
  const std::string& leaf = components_.back();
  Fd file(::openat(at, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) {
    if (errno == EEXIST) {
      return QRVSysStatus::kExists;  // a second entry of the same name, or an earlier folder
    }
    return WriteFailure(errno);
  }
  DescriptorFile data(file.get());
  const std::int32_t status = WriteData(data);
  if (status < 0) {
    return status;
  }
  return file.Close() == 0 ? QRVSysStatus::kOk : WriteFailure(errno);
}

std::int32_t PosixZipFile::Close() {
  if (!open_) {
    return QRVSysStatus::kFailed;
  }
  open_ = false;
  const int rc = reader_.handle != nullptr ? archive_read_close(reader_.handle) : ARCHIVE_OK;
  reader_.Free();
  const int closed = archiveFd_.Close();
  return rc == ARCHIVE_OK && closed == 0 ? QRVSysStatus::kOk : QRVSysStatus::kFailed;
}
