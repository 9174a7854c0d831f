#include "Spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "StateFiles.h"

namespace {

constexpr const char* kMetadata = "metadata.json";
constexpr const char* kAddress = "address";
constexpr const char* kLockFile = "lock";
constexpr const char* kNewPrefix = ".new-";
constexpr const char* kGonePrefix = ".gone-";
constexpr const char* kSetAsidePrefix = ".damaged-";
// A report being written by a run that is still alive is younger than this; an older one was
// left by a run that died.
constexpr std::time_t kStaleSeconds = 3600;
constexpr long long kLongestDelaySeconds = 7LL * 24 * 3600;
constexpr std::size_t kLargestMetadata = 64 * 1024;
constexpr std::size_t kLargestAddress = 8 * 1024;
constexpr std::size_t kChunk = 1 << 16;

std::string RandomHex() {
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto value =
        static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(std::time(nullptr));
    std::memcpy(bytes, &value, std::min(sizeof bytes, sizeof value));
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A small regular file of the folder `folder`, never through a link.
bool ReadSmallFile(int folder, const char* name, std::size_t largest, std::string& text) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat status {};
  bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<std::size_t>(status.st_size) <= largest;
  text.clear();
  char buffer[4096];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    ok = text.size() <= largest;
  }
  close(fd);
  return ok;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the whole file open at `source` into a new file `name` of `folder`, fsynced; gives its
// size.
bool CopyInto(int source, int folder, const std::string& name, long long& bytes, std::string& why) {
  const int target =
      openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (target < 0) {
    why = std::string("cannot create the copy: ") + std::strerror(errno);
    return false;
  }
  bytes = 0;
  char buffer[kChunk];
  bool ok = true;
  for (;;) {
    const ssize_t n = pread(source, buffer, sizeof buffer, static_cast<off_t>(bytes));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      why = std::string("cannot read the archive: ") + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) {
      break;
    }
    if (!WriteAll(target, buffer, static_cast<std::size_t>(n))) {
      why = std::string("cannot write the copy: ") + std::strerror(errno);
      ok = false;
      break;
    }
    bytes += n;
  }
  if (ok && fsync(target) != 0) {
    why = std::string("cannot write the copy: ") + std::strerror(errno);
    ok = false;
  }
  close(target);
  if (!ok) {
    unlinkat(folder, name.c_str(), 0);
  }
  return ok;
}

// Removes every file of a report's folder and the folder; never follows a link, never descends.
bool RemoveFolder(int parent, const std::string& name) {
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT;
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  std::vector<std::string> files;
  while (const dirent* item = readdir(listing)) {
    const std::string file = item->d_name;
    if (file != "." && file != "..") {
      files.push_back(file);
    }
  }
  for (const std::string& file : files) {
    unlinkat(dirfd(listing), file.c_str(), 0);
  }
  closedir(listing);
  return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool LockDescriptor(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    return true;
  }
  if (errno != EINVAL) {
    return false;  // EAGAIN or EACCES: another process holds it
  }
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

QByteArray MetadataJson(const PendingReport& report) {
  QJsonObject object;
  object.insert("uuid", QString::fromStdString(report.uuid));
  object.insert("flags", report.flags);
  object.insert("attempts", static_cast<double>(report.attempts));
  object.insert("firstFailure", QString::fromStdString(IsoTime(report.firstFailure)));
  object.insert("nextAttempt", QString::fromStdString(IsoTime(report.nextAttempt)));
  object.insert("archive", QString::fromStdString(report.archive));
  object.insert("lastReason", QString::fromStdString(report.lastReason));
  object.insert("server", QString::fromStdString(report.server));
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool WholeNumber(const QJsonValue& value, long long lowest, long long highest, long long& out) {
  const double number = value.toDouble();
  if (!value.isDouble() || std::floor(number) != number || number < static_cast<double>(lowest) ||
      number > static_cast<double>(highest)) {
    return false;
  }
  out = static_cast<long long>(number);
  return true;
}

}  // namespace

EntryLock::~EntryLock() {
  Release();
}

void EntryLock::Release() {
  if (fd_ >= 0) {
    close(fd_);  // releases the lock
    fd_ = -1;
  }
}

Spool::~Spool() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

Spool::OpenResult Spool::Open(const HttpConfig& config, bool create, std::string& why) {
  folder_ = config.spool.dir;
  if (folder_.empty()) {
    const std::string state = StateFolder();
    if (state.empty()) {
      why = "there is no state folder (no home)";
      return OpenResult::kRefused;
    }
    folder_ = state + "/pending";
  }
  struct stat status {};
  if (!create && lstat(folder_.c_str(), &status) != 0 && errno == ENOENT) {
    return OpenResult::kMissing;
  }
  fd_ = OpenPrivateFolder(folder_, why);
  return fd_ >= 0 ? OpenResult::kOpen : OpenResult::kRefused;
}

std::vector<std::string> Spool::Names(std::time_t now) {
  std::vector<std::string> names;
  const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    if (copy >= 0) {
      close(copy);
    }
    return names;
  }
  rewinddir(listing);
  std::vector<std::string> stale;
  while (const dirent* item = readdir(listing)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    if (name[0] != '.') {
      names.push_back(name);
      continue;
    }
    struct stat status {};
    if (fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != geteuid()) {
      continue;
    }
    // A report half written or half removed by a run that is gone.
    if (StartsWith(name, kGonePrefix) ||
        (StartsWith(name, kNewPrefix) && now - status.st_mtime > kStaleSeconds)) {
      stale.push_back(name);
    }
  }
  closedir(listing);
  for (const std::string& name : stale) {
    RemoveFolder(fd_, name);
  }
  return names;
}

bool Spool::IsEntry(const std::string& name, std::string& why) const {
  struct stat status {};
  if (fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISLNK(status.st_mode)) {
    why = "a symbolic link";
  } else if (!S_ISDIR(status.st_mode)) {
    why = "not a folder";
  } else if (status.st_uid != geteuid()) {
    why = "not owned by this user";
  } else {
    return true;
  }
  return false;
}

Spool::LockResult Spool::Lock(const std::string& name, EntryLock& lock) {
  lock.Release();
  const int entry = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    return LockResult::kGone;
  }
  const int fd = openat(entry, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat held {};
  struct stat named {};
  struct stat folder {};
  struct stat current {};
  LockResult result = LockResult::kGone;
  if (fd >= 0 && !LockDescriptor(fd)) {
    result = LockResult::kBusy;
  } else if (fd >= 0 && fstat(fd, &held) == 0 &&
             fstatat(entry, kLockFile, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
             held.st_ino == named.st_ino && held.st_dev == named.st_dev &&
             fstat(entry, &folder) == 0 &&
             fstatat(fd_, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
             folder.st_ino == current.st_ino && folder.st_dev == current.st_dev) {
    // Still the report of that name: not removed while the lock was being taken.
    lock.fd_ = fd;
    close(entry);
    return LockResult::kLocked;
  }
  if (fd >= 0) {
    close(fd);
  }
  close(entry);
  return result;
}

bool Spool::Read(const std::string& name, PendingReport& report, std::string& address,
                 std::string& why) const {
  const int entry = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    why = "its folder cannot be opened";
    return false;
  }
  std::string text;
  const bool readMetadata = ReadSmallFile(entry, kMetadata, kLargestMetadata, text);
  const bool readAddress = ReadSmallFile(entry, kAddress, kLargestAddress, address);
  report = PendingReport();
  report.name = name;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  const QJsonObject object = document.object();
  long long flags = 0;
  const bool valid =
      readMetadata && document.isObject() && object.value("uuid").isString() &&
      WholeNumber(object.value("flags"), INT32_MIN, INT32_MAX, flags) &&
      WholeNumber(object.value("attempts"), 1, 1000000, report.attempts) &&
      object.value("firstFailure").isString() &&
      ParseIsoTime(object.value("firstFailure").toString().toStdString(), report.firstFailure) &&
      object.value("nextAttempt").isString() &&
      ParseIsoTime(object.value("nextAttempt").toString().toStdString(), report.nextAttempt) &&
      object.value("archive").isString() && object.value("lastReason").isString() &&
      object.value("server").isString();
  if (!valid) {
    close(entry);
    why = readMetadata ? "its metadata is damaged" : "its metadata is missing";
    return false;
  }
  report.uuid = object.value("uuid").toString().toStdString();
  report.flags = static_cast<int32_t>(flags);
  report.archive = object.value("archive").toString().toStdString();
  report.lastReason = object.value("lastReason").toString().toStdString();
  report.server = object.value("server").toString().toStdString();
  struct stat status {};
  const bool archiveOk =
      !report.archive.empty() && report.archive[0] != '.' &&
      report.archive.find('/') == std::string::npos &&
      fstatat(entry, report.archive.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode);
  close(entry);
  if (!archiveOk) {
    why = "its copy of the report is missing";
    return false;
  }
  if (!readAddress || address.empty()) {
    why = "its server address is missing";
    return false;
  }
  report.bytes = static_cast<long long>(status.st_size);
  return true;
}

bool Spool::WriteMetadata(const PendingReport& report, std::string& why) {
  const int entry =
      openat(fd_, report.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    why = std::strerror(errno);
    return false;
  }
  const bool ok = WriteFileAtomically(entry, kMetadata, MetadataJson(report).toStdString(), why);
  close(entry);
  return ok;
}

bool Spool::ArchivePath(const PendingReport& report, std::string& path, std::string& why) const {
  const int entry =
      openat(fd_, report.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  const bool ok = entry >= 0 &&
                  fstatat(entry, report.archive.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISREG(status.st_mode);
  if (entry >= 0) {
    close(entry);
  }
  if (!ok) {
    why = "its copy of the report is missing";
    return false;
  }
  path = folder_ + "/" + report.name + "/" + report.archive;
  return true;
}

bool Spool::Create(PendingReport& report, const std::string& address, int archive,
                   std::string& why) {
  const std::string building = kNewPrefix + report.name + "-" + RandomHex();
  if (mkdirat(fd_, building.c_str(), 0700) != 0) {
    why = std::string("cannot make its folder: ") + std::strerror(errno);
    return false;
  }
  const int entry = openat(fd_, building.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = entry >= 0;
  if (!ok) {
    why = std::strerror(errno);
  }
  ok = ok && CopyInto(archive, entry, report.archive, report.bytes, why);
  ok = ok && WriteFileAtomically(entry, kAddress, address, why);
  ok = ok && WriteFileAtomically(entry, kMetadata, MetadataJson(report).toStdString(), why);
  if (ok) {
    const int lock = openat(entry, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = lock >= 0 && fsync(lock) == 0 && fsync(entry) == 0;
    if (lock >= 0) {
      close(lock);
    }
    if (!ok) {
      why = std::strerror(errno);
    }
  }
  if (entry >= 0) {
    close(entry);
  }
  // Into place whole, or not at all: renameat fails when a report of that name is there.
  if (ok && renameat(fd_, building.c_str(), fd_, report.name.c_str()) != 0) {
    why = errno == EEXIST || errno == ENOTEMPTY ? "a report of that name is pending already"
                                                : std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    RemoveFolder(fd_, building);
    return false;
  }
  fsync(fd_);
  return true;
}

bool Spool::ReplaceArchive(PendingReport& report, int archive, std::string& why) {
  const int entry =
      openat(fd_, report.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    why = std::strerror(errno);
    return false;
  }
  const std::string temporary = ".copy-" + RandomHex();
  long long bytes = 0;
  bool ok = CopyInto(archive, entry, temporary, bytes, why);
  if (ok && renameat(entry, temporary.c_str(), entry, report.archive.c_str()) != 0) {
    why = std::strerror(errno);
    unlinkat(entry, temporary.c_str(), 0);
    ok = false;
  }
  if (ok) {
    fsync(entry);
    report.bytes = bytes;
  }
  close(entry);
  return ok;
}

bool Spool::Remove(const std::string& name) {
  // Out of the pending set at once, then its files: a run that dies half-way leaves a hidden
  // folder that the next run removes, never a report half there.
  const std::string gone = kGonePrefix + name + "-" + RandomHex();
  if (renameat(fd_, name.c_str(), fd_, gone.c_str()) != 0) {
    return errno == ENOENT;
  }
  fsync(fd_);
  RemoveFolder(fd_, gone);
  return true;
}

std::string Spool::SetAside(const std::string& name) {
  const std::string aside = kSetAsidePrefix + name + "-" + RandomHex();
  if (renameat(fd_, name.c_str(), fd_, aside.c_str()) != 0) {
    return std::string();
  }
  fsync(fd_);
  return aside;
}

long long RetryDelaySeconds(const SpoolSettings& settings, long long attempts,
                            long long retryAfterSeconds) {
  long long delay = settings.firstRetrySeconds;
  for (long long i = 1; i < attempts && delay < kLongestDelaySeconds; ++i) {
    delay *= 2;
  }
  delay = std::min(delay, kLongestDelaySeconds);
  return std::max(delay, std::min(retryAfterSeconds, kLongestDelaySeconds));
}
