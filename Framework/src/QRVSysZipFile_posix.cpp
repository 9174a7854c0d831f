#include "ZINFramework/QRVSysZipFile.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "QRVSysZipDirectory.h"
#include "QRVSysZipExtraction.h"
#include "QRVSysZipRules.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

using QRVSysZipRules::kEntryCost;
using QRVSysZipRules::kMaxDepth;
using QRVSysZipRules::WriteFailure;
using Fd = QRVSysFileDescriptor;

constexpr int kReadMode = 3;
constexpr int kKeepFolders = 1;
// Big reads keep libarchive's copies and our write() calls few.
constexpr std::size_t kReadBlock = 1u << 20;
constexpr std::uint64_t kMinBudget = 1ull << 30;
constexpr std::uint64_t kBudgetRatio = 200;
constexpr std::uint64_t kFreeSpaceReserve = 64ull << 20;

struct ArchiveReader {
  ArchiveReader() = default;
  ~ArchiveReader() { Free(); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  int Free() {
    int rc = ARCHIVE_OK;
    if (handle != nullptr) {
      rc = archive_read_free(handle);
      handle = nullptr;
    }
    return rc;
  }
  archive* handle = nullptr;
};

}  // namespace

// Two readers, one per archive: an archive whose central directory describes it whole, with
// stored and deflated entries only, is read through that directory alone (QRVSysZipExtraction.h:
// in parallel, ISA-L's inflate); any other (no central directory, a damaged one, other methods,
// Unicode names in extra fields) through libarchive alone, as it always was. The rules on names,
// folders, the budget and the bounds are the same for both.
class QRVSysZipFilePrivate {
 public:
  std::int32_t Open(const std::string& path);
  std::int32_t Extract(const std::string& target, bool keepFolders);
  std::int32_t Close();

  std::uint64_t bytesWritten = 0;
  QRVSysZipFile::Progress progress = nullptr;
  void* progressContext = nullptr;

 private:
  // True when the caller asked to stop.
  bool Stopped() const {
    return progress != nullptr &&
           progress(progressContext,
                    static_cast<std::uint64_t>(archive_filter_bytes(reader_.handle, -1)),
                    archiveSize_) != 0;
  }
  std::uint64_t Budget(int targetFd) const;
  std::int32_t ExtractWithLibarchive(int targetFd, bool keepFolders);
  std::int32_t ExtractEntry(archive_entry* entry, int targetFd, bool keepFolders);
  std::int32_t WriteData(int fd);

  Fd archiveFd_;
  bool open_ = false;
  ArchiveReader reader_;  // without a central directory of our reading only
  QRVSysZip::CentralDirectory directory_;
  std::uint64_t archiveSize_ = 0;
  bool extracted_ = false;
  std::vector<std::string> components_;
  QRVSysZipRules::Bounds bounds_;
};

std::int32_t QRVSysZipFilePrivate::Open(const std::string& path) {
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
  if (!directory_.Open(fd.get(), archiveSize_) || !QRVSysZip::Extractable(directory_)) {
    archive* a = archive_read_new();
    if (a == nullptr) {
      return QRVSysStatus::kFailed;
    }
    reader_.handle = a;
    if (archive_read_support_format_zip(a) != ARCHIVE_OK ||
        archive_read_support_filter_none(a) != ARCHIVE_OK) {
      reader_.Free();
      return QRVSysStatus::kFailed;
    }
    // The format is recognised while opening: anything but a ZIP archive fails here.
    if (archive_read_open_fd(a, fd.get(), kReadBlock) != ARCHIVE_OK) {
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

std::uint64_t QRVSysZipFilePrivate::Budget(int targetFd) const {
  if (const char* limit = std::getenv("QRVSYS_EXTRACT_LIMIT"); limit != nullptr && *limit != 0) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(limit, &end, 10);
    if (errno == 0 && end != nullptr && *end == '\0' && limit[0] != '-') {
      return value;
    }
  }
  std::uint64_t budget =
      std::max(kMinBudget,
               archiveSize_ > UINT64_MAX / kBudgetRatio ? UINT64_MAX : archiveSize_ * kBudgetRatio);
  struct statvfs vfs {};
  if (::fstatvfs(targetFd, &vfs) == 0) {
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    budget = std::min(budget, free > kFreeSpaceReserve ? free - kFreeSpaceReserve : 0);
  }
  return budget;
}

std::int32_t QRVSysZipFilePrivate::Extract(const std::string& target, bool keepFolders) {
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
  bounds_.budget = Budget(targetFd.get());
  if (reader_.handle != nullptr) {
    return ExtractWithLibarchive(targetFd.get(), keepFolders);
  }
  QRVSysZip::ExtractionRequest request;
  request.archive = archiveFd_.get();
  request.archiveSize = archiveSize_;
  request.target = targetFd.get();
  request.keepFolders = keepFolders;
  request.workers = QRVSysZip::WorkerCount(directory_.Count());
  request.progress = progress;
  request.progressContext = progressContext;
  return QRVSysZip::ExtractDirectory(request, directory_, bounds_, bytesWritten);
}

std::int32_t QRVSysZipFilePrivate::ExtractWithLibarchive(int targetFd, bool keepFolders) {
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader_.handle, &entry);
    if (rc == ARCHIVE_EOF) {
      return QRVSysStatus::kOk;
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return QRVSysStatus::kBadArchive;  // also ARCHIVE_RETRY: the entry was not filled in
    }
    const std::int32_t status = ExtractEntry(entry, targetFd, keepFolders);
    if (status < 0) {
      return status;
    }
    if (Stopped()) {
      return QRVSysStatus::kCancelled;
    }
  }
}

std::int32_t QRVSysZipFilePrivate::ExtractEntry(archive_entry* entry, int targetFd,
                                                bool keepFolders) {
  // Names as stored (UTF-8 for every archive that says so), not through the process locale.
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) {
    name = archive_entry_pathname(entry);
  }
  if (name == nullptr || !QRVSysZipRules::SafeComponents(name, components_)) {
    return QRVSysStatus::kUnsafeEntry;
  }
  if (components_.size() > kMaxDepth) {
    return QRVSysStatus::kBadArchive;
  }
  // Every entry spends, whatever it is and whether or not it is skipped below.
  const std::int32_t spent = bounds_.Spend(kEntryCost + std::strlen(name));
  if (spent < 0) {
    return spent;
  }
  const mode_t type = archive_entry_filetype(entry);
  const bool isDirectory = type == AE_IFDIR || std::string_view(name).back() == '/';
  // Links, devices, FIFOs and sockets are never created; their data is skipped with the entry.
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
      (!isDirectory && type != AE_IFREG)) {
    return QRVSysStatus::kOk;
  }
  if (archive_entry_is_encrypted(entry)) {
    return QRVSysStatus::kBadArchive;  // no passphrase is ever asked for
  }
  if (components_.empty()) {
    return isDirectory ? QRVSysStatus::kOk : QRVSysStatus::kUnsafeEntry;  // "./" is the target
  }
  if (!keepFolders) {
    if (isDirectory) {
      return QRVSysStatus::kOk;
    }
    components_.erase(components_.begin(), components_.end() - 1);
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

  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
      static_cast<std::uint64_t>(archive_entry_size(entry)) > bounds_.budget - bounds_.spent) {
    return QRVSysStatus::kLimitExceeded;  // stopped before a byte of it is written
  }
  const std::string& leaf = components_.back();
  Fd file(::openat(at, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) {
    if (errno == EEXIST) {
      return QRVSysStatus::kExists;  // a second entry of the same name, or an earlier folder
    }
    return WriteFailure(errno);
  }
  const std::int32_t status = WriteData(file.get());
  if (status < 0) {
    return status;
  }
  return file.Close() == 0 ? QRVSysStatus::kOk : WriteFailure(errno);
}

std::int32_t QRVSysZipFilePrivate::WriteData(int fd) {
  std::uint64_t position = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(reader_.handle, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) {
      break;
    }
    // A warning here is a bad checksum: the data is not what was stored.
    if (rc != ARCHIVE_OK || offset < 0) {
      return QRVSysStatus::kBadArchive;
    }
    const auto start = static_cast<std::uint64_t>(offset);
    if (start < position) {
      return QRVSysStatus::kBadArchive;
    }
    const std::uint64_t grown = start - position + size;
    if (grown > bounds_.budget - bounds_.spent) {
      return QRVSysStatus::kLimitExceeded;
    }
    if (start > position && ::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) {
      return QRVSysStatus::kFailed;
    }
    const char* data = static_cast<const char*>(block);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        return WriteFailure(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    bytesWritten += grown;
    bounds_.spent += grown;
    position = start + size;
    if (Stopped()) {
      return QRVSysStatus::kCancelled;
    }
  }
  // A hole at the end still counts towards the file's length.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < position &&
      ::ftruncate(fd, static_cast<off_t>(position)) != 0) {
    return WriteFailure(errno);
  }
  return QRVSysStatus::kOk;
}

std::int32_t QRVSysZipFilePrivate::Close() {
  if (!open_) {
    return QRVSysStatus::kFailed;
  }
  open_ = false;
  const int rc = reader_.handle != nullptr ? archive_read_close(reader_.handle) : ARCHIVE_OK;
  reader_.Free();
  const int closed = archiveFd_.Close();
  return rc == ARCHIVE_OK && closed == 0 ? QRVSysStatus::kOk : QRVSysStatus::kFailed;
}

// QRVSysZipFile

QRVSysZipFile::QRVSysZipFile() : d_(new QRVSysZipFilePrivate) {}

QRVSysZipFile::~QRVSysZipFile() {
  delete d_;
}

std::int32_t QRVSysZipFile::Open(const QRVSysPath& archive, int mode, int /*flags*/) {
  if (mode != kReadMode || archive.GetNative().empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  return d_->Open(archive.GetNative());
}

std::int32_t QRVSysZipFile::Extract(const QRVSysPath& target, int options, int /*flags*/) {
  if (target.GetNative().empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  return d_->Extract(target.GetNative(), (options & kKeepFolders) != 0);
}

std::int32_t QRVSysZipFile::Close(int /*flags*/) {
  return d_->Close();
}

std::int32_t QRVSysZipFile::Release(int flags) {
  if (flags == 1) {
    delete this;
  }
  return QRVSysStatus::kOk;
}

std::uint64_t QRVSysZipFile::GetBytesWritten() const {
  return d_->bytesWritten;
}

void QRVSysZipFile::SetProgress(Progress progress, void* context) {
  d_->progress = progress;
  d_->progressContext = context;
}

std::int32_t QRVSysMakeZipFile(QRVSysZipFile*& zip) {
  zip = new (std::nothrow) QRVSysZipFile;
  return zip == nullptr ? QRVSysStatus::kFailed : QRVSysStatus::kOk;
}
