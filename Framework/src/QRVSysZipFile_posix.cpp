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

#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

constexpr int kReadMode = 3;
constexpr int kKeepFolders = 1;
// Big reads keep libarchive's copies and our write() calls few.
constexpr std::size_t kReadBlock = 1u << 20;
constexpr std::size_t kMaxName = 4096;
constexpr std::size_t kMaxComponent = 255;
constexpr std::uint64_t kMinBudget = 1ull << 30;
constexpr std::uint64_t kBudgetRatio = 200;
constexpr std::uint64_t kFreeSpaceReserve = 64ull << 20;
// What an entry costs the budget besides its name and data: about what a folder or an inode
// takes on disk, so that a flood of empty folders or files is stopped like a bomb of bytes.
constexpr std::uint64_t kEntryCost = 4096;
// No report nests its files this deep or holds this many; an archive that does is hostile, and
// without these bounds removing what it made would take longer than making it.
constexpr std::size_t kMaxDepth = 64;
constexpr std::uint64_t kMaxEntries = 100000;

using Fd = QRVSysFileDescriptor;

std::int32_t WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT ? QRVSysStatus::kNoSpace : QRVSysStatus::kFailed;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Splits an entry name into the components to create, or fails it as unsafe. Empty and "."
// components (a trailing '/', "a//b", "./a") carry no meaning and are dropped.
bool SafeComponents(std::string_view name, std::vector<std::string>& components) {
  components.clear();
  if (name.empty() || name.size() > kMaxName || name.front() == '/') {
    return false;
  }
  for (char c : name) {
    if (IsControl(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) {
      end = name.size();
    }
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      return false;
    }
    if (part.size() > kMaxComponent) {
      return false;
    }
    if (!part.empty() && part != ".") {
      components.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

// Why an existing name could not be used as a directory: a link is an escape attempt, anything
// else is a clash with an earlier entry.
std::int32_t DirectoryClash(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return QRVSysStatus::kUnsafeEntry;
  }
  return QRVSysStatus::kExists;
}

// Opens the existing directory `name` below `parent`, never through a link. Gives kNotFound when
// there is nothing of that name.
std::int32_t OpenExistingDirectory(int parent, const std::string& name, Fd& out) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) {
      return QRVSysStatus::kNotFound;
    }
    return errno == ELOOP || errno == ENOTDIR ? DirectoryClash(parent, name)
                                              : QRVSysStatus::kFailed;
  }
  out = std::move(fd);
  return QRVSysStatus::kOk;
}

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
  std::int32_t ExtractEntry(archive_entry* entry, int targetFd, bool keepFolders);
  std::int32_t OpenDirectory(int parent, const std::string& name, std::size_t pathLength,
                             bool implied, bool& fresh, Fd& out);
  std::int32_t WriteData(int fd);
  // Takes one entry and `bytes` from what is left of the bounds, or gives the status that stops
  // the extraction.
  std::int32_t Spend(std::uint64_t bytes);

  Fd archiveFd_;
  ArchiveReader reader_;
  std::uint64_t archiveSize_ = 0;
  bool extracted_ = false;
  std::vector<std::string> components_;
  std::uint64_t budget_ = 0;
  std::uint64_t spent_ = 0;  // data bytes written plus what the entries cost
  std::uint64_t entries_ = 0;
};

std::int32_t QRVSysZipFilePrivate::Open(const std::string& path) {
  if (reader_.handle != nullptr) {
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
  archiveSize_ = static_cast<std::uint64_t>(st.st_size);
  archiveFd_ = std::move(fd);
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
  if (reader_.handle == nullptr || extracted_) {
    return QRVSysStatus::kFailed;  // not open, or the stream was read already
  }
  extracted_ = true;
  bytesWritten = 0;
  spent_ = 0;
  entries_ = 0;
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
  budget_ = Budget(targetFd.get());
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader_.handle, &entry);
    if (rc == ARCHIVE_EOF) {
      return QRVSysStatus::kOk;
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return QRVSysStatus::kBadArchive;  // also ARCHIVE_RETRY: the entry was not filled in
    }
    const std::int32_t status = ExtractEntry(entry, targetFd.get(), keepFolders);
    if (status < 0) {
      return status;
    }
    if (Stopped()) {
      return QRVSysStatus::kCancelled;
    }
  }
}

std::int32_t QRVSysZipFilePrivate::Spend(std::uint64_t bytes) {
  if (entries_ >= kMaxEntries) {
    return QRVSysStatus::kBadArchive;
  }
  if (bytes > budget_ - spent_) {
    return QRVSysStatus::kLimitExceeded;
  }
  ++entries_;
  spent_ += bytes;
  return QRVSysStatus::kOk;
}

// Opens (making it when missing) the directory `name` below `parent`, never through a link. A
// directory that only a longer name implies is made as if the archive held it as an entry of its
// own, of `pathLength` bytes, and spends the same. `fresh` says on entry that `parent` was just
// made, so that nothing can be looked for in it, and on return whether `name` was.
std::int32_t QRVSysZipFilePrivate::OpenDirectory(int parent, const std::string& name,
                                                 std::size_t pathLength, bool implied, bool& fresh,
                                                 Fd& out) {
  std::int32_t status = fresh ? QRVSysStatus::kNotFound : OpenExistingDirectory(parent, name, out);
  fresh = false;
  if (status != QRVSysStatus::kNotFound) {
    return status;
  }
  if (implied) {
    status = Spend(kEntryCost + pathLength);
    if (status < 0) {
      return status;
    }
  }
  if (::mkdirat(parent, name.c_str(), 0700) == 0) {
    fresh = true;
  } else if (errno != EEXIST) {
    return WriteFailure(errno);
  }
  status = OpenExistingDirectory(parent, name, out);
  return status == QRVSysStatus::kNotFound ? QRVSysStatus::kFailed : status;
}

std::int32_t QRVSysZipFilePrivate::ExtractEntry(archive_entry* entry, int targetFd,
                                                bool keepFolders) {
  // Names as stored (UTF-8 for every archive that says so), not through the process locale.
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) {
    name = archive_entry_pathname(entry);
  }
  if (name == nullptr || !SafeComponents(name, components_)) {
    return QRVSysStatus::kUnsafeEntry;
  }
  if (components_.size() > kMaxDepth) {
    return QRVSysStatus::kBadArchive;
  }
  // Every entry spends, whatever it is and whether or not it is skipped below.
  const std::int32_t spent = Spend(kEntryCost + std::strlen(name));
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
    const std::int32_t status = OpenDirectory(at, components_[i], pathLength, implied, fresh, next);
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
      static_cast<std::uint64_t>(archive_entry_size(entry)) > budget_ - spent_) {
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
    if (grown > budget_ - spent_) {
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
    spent_ += grown;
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
  if (reader_.handle == nullptr) {
    return QRVSysStatus::kFailed;
  }
  const int rc = archive_read_close(reader_.handle);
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
