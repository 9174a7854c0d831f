#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PluginFiles.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysFileRelease.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;

int Fd(std::intptr_t native) {
  return static_cast<int>(native);
}

int OpenFolderAt(int parent, const std::string& name) {
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

FileStatus StatusOf(const struct stat& found) {
  FileStatus status;
  status.kind = S_ISLNK(found.st_mode)   ? FileStatus::Kind::kLink
                : S_ISDIR(found.st_mode) ? FileStatus::Kind::kFolder
                : S_ISREG(found.st_mode) ? FileStatus::Kind::kRegular
                                         : FileStatus::Kind::kOther;
  status.own = found.st_uid == geteuid();
  status.shared = (found.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  status.links = static_cast<std::uint64_t>(found.st_nlink);
  status.modified = found.st_mtime;
  status.size = static_cast<long long>(found.st_size);
  status.volume = static_cast<std::uint64_t>(found.st_dev);
  status.index = static_cast<std::uint64_t>(found.st_ino);
  return status;
}

// The private file `name` of the folder `folder` opened with `flags`, never through a link and
// never waiting on what is at the name, then checked on what was opened; -1 with `why`.
int OpenPrivateAt(int folder, const std::string& name, int flags, struct stat& found,
                  std::string& why) {
  const int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP    ? "is a symbolic link"
          : errno == ENOENT ? "is missing"
                            : std::string("cannot be opened: ") + std::strerror(errno);
    return -1;
  }
  if (fstat(fd, &found) != 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
  } else {
    why = PrivateFileProblem(StatusOf(found));
  }
  if (!why.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Both kinds of lock belong to the open file, not to the process: a second open in the same
// process conflicts too, and closing another descriptor of the file does not drop the lock, as it
// would with F_SETLK. Start and length stay zero, which covers the whole file.
bool LockDescriptor(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    return true;
  }
  // EINVAL is the answer of a kernel that does not know the F_OFD commands; just then is flock
  // tried.
  if (errno != EINVAL) {
    return false;  // EAGAIN or EACCES: another process holds it
  }
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

void FileLock::Release() {
  if (native_ != kNone) {
    close(Fd(native_));  // releases the lock
    // Forgetting the descriptor makes a second Release harmless; closing the number twice could
    // hit a file opened since.
    native_ = kNone;
  }
}

bool PrivateFolder::OpenChild(const PrivateFolder& parent, const std::string& name,
                              std::string& why) {
  Close();
  path_ = parent.path_ + "/" + name;
  const int fd = OpenFolderAt(Fd(parent.native_), name);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  native_ = fd;
  return true;
}

bool PrivateFolder::IsPrivate(std::string& why) const {
  struct stat status {};
  if (fstat(Fd(native_), &status) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (status.st_uid != geteuid()) {
    why = "not owned by this user";
    return false;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "writable by others";
    return false;
  }
  return true;
}

void PrivateFolder::Close() {
  if (native_ != kNone) {
    close(Fd(native_));
    native_ = kNone;
  }
}

bool PrivateFolder::Identity(std::uint64_t& volume, std::uint64_t& index) const {
  struct stat status {};
  if (fstat(Fd(native_), &status) != 0) {
    return false;
  }
  volume = static_cast<std::uint64_t>(status.st_dev);
  index = static_cast<std::uint64_t>(status.st_ino);
  return true;
}

std::vector<std::string> PrivateFolder::Names() const {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so the listing gets a duplicate and the folder
  // stays open.
  const int copy = fcntl(Fd(native_), F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    if (copy >= 0) {
      close(copy);
    }
    return names;
  }
  // The duplicate shares its read position with the original; without this a second listing would
  // start where the last one ended and find nothing.
  rewinddir(listing);
  while (const dirent* item = readdir(listing)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  closedir(listing);
  return names;
}

bool PrivateFolder::Status(const std::string& name, FileStatus& status, std::string& why) const {
  struct stat found {};
  if (fstatat(Fd(native_), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
    why = std::strerror(errno);
    return false;
  }
  status = StatusOf(found);
  return true;
}

bool PrivateFolder::Exists(const std::string& name) const {
  struct stat found {};
  return fstatat(Fd(native_), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PrivateFolder::MakeFolder(const std::string& name, std::string& why) const {
  if (mkdirat(Fd(native_), name.c_str(), 0700) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

bool PrivateFolder::Rename(const std::string& from, const std::string& to, bool& taken,
                           std::string& why) const {
  taken = false;
  if (renameat(Fd(native_), from.c_str(), Fd(native_), to.c_str()) == 0) {
    return true;
  }
  // Systems may report a folder that holds something by either code. An empty folder at the new
  // name is no obstacle to renaming a folder: it is replaced.
  taken = errno == EEXIST || errno == ENOTEMPTY;
  why = std::strerror(errno);
  return false;
}

bool PrivateFolder::Replace(const std::string& from, const std::string& to,
                            std::string& why) const {
  if (renameat(Fd(native_), from.c_str(), Fd(native_), to.c_str()) != 0) {
    why = std::strerror(errno);
    return false;
  }
  Flush();
  return true;
}

bool PrivateFolder::RemoveFile(const std::string& name) const {
  // A file already gone counts as removed, so a removal can be repeated after an interruption.
  return unlinkat(Fd(native_), name.c_str(), 0) == 0 || errno == ENOENT;
}

bool PrivateFolder::RemoveFolder(const std::string& name) const {
  const int fd = OpenFolderAt(Fd(native_), name);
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
  // A report's copy is megabytes: freeing its pages is left to the release worker, so that the
  // caller goes on (to the next report's send) at once.
  for (const std::string& file : files) {
    QRVSysUnlinkAt(dirfd(listing), file.c_str());
  }
  closedir(listing);
  return unlinkat(Fd(native_), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

PrivateFolder::ReadResult PrivateFolder::ReadSmallFile(const std::string& name, std::size_t largest,
                                                       std::string& text, std::string& why) const {
  text.clear();
  struct stat status {};
  const int fd = OpenPrivateAt(Fd(native_), name, O_RDONLY, status, why);
  if (fd < 0) {
    return why == "is missing" ? ReadResult::kMissing : ReadResult::kRefused;
  }
  bool ok = static_cast<std::size_t>(status.st_size) <= largest;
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
  if (!ok) {
    why = "is larger than " + std::to_string(largest) + " bytes or cannot be read";
    text.clear();
    return ReadResult::kRefused;
  }
  return ReadResult::kRead;
}

int PrivateFolder::OpenPrivateFile(const std::string& name, long long& size,
                                   std::string& why) const {
  struct stat status {};
  const int fd = OpenPrivateAt(Fd(native_), name, O_RDONLY, status, why);
  size = fd >= 0 ? static_cast<long long>(status.st_size) : 0;
  return fd;
}

bool PrivateFolder::WriteAtomically(const std::string& name, const std::string& bytes,
                                    std::string& why, MoveSync sync) const {
  const std::string temporary = "." + name + "." + RandomHex(6) + ".tmp";
  const int fd = openat(Fd(native_), temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::string("cannot create a file: ") + std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  const int error = errno;
  ok = close(fd) == 0 && ok;
  if (!ok || renameat(Fd(native_), temporary.c_str(), Fd(native_), name.c_str()) != 0) {
    why = std::string("cannot write '") + name + "': " + std::strerror(ok ? errno : error);
    unlinkat(Fd(native_), temporary.c_str(), 0);
    return false;
  }
  // The rename itself is durable only once the folder is.
  if (sync == MoveSync::kNow) {
    Flush();
  }
  return true;
}

bool PrivateFolder::CopyInto(int source, const std::string& name, long long& bytes,
                             std::string& why) const {
  // O_EXCL means that a file already at this name fails the copy and stays untouched; the removal
  // below concerns just the file made here.
  const int target =
      openat(Fd(native_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (target < 0) {
    why = std::string("cannot create the copy: ") + std::strerror(errno);
    return false;
  }
  bytes = 0;
  std::vector<char> buffer(kChunk);
  bool ok = true;
  for (;;) {
    // The count of bytes copied so far is also the offset of the next read, so it must grow by
    // exactly what was written.
    const long long n = ReadAt(source, buffer.data(), buffer.size(), bytes);
    if (n < 0) {
      why = std::string("cannot read the archive: ") + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) {
      break;
    }
    if (!WriteAll(target, buffer.data(), static_cast<std::size_t>(n))) {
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
    unlinkat(Fd(native_), name.c_str(), 0);
  }
  return ok;
}

bool PrivateFolder::Touch(const std::string& name, std::string& why) const {
  // No O_EXCL or O_TRUNC: an existing file is accepted and keeps its contents.
  const int fd = openat(Fd(native_), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (!ok) {
    why = std::strerror(errno);
  }
  if (fd >= 0) {
    close(fd);
  }
  return ok;
}

PrivateFolder::LockResult PrivateFolder::Lock(const std::string& name, FileLock& lock,
                                              std::uint64_t& volume, std::uint64_t& index,
                                              bool create) const {
  lock.Release();
  const int fd =
      openat(Fd(native_), name.c_str(),
             O_RDWR | (create ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    return errno == ENOENT ? LockResult::kMissing : LockResult::kFailed;
  }
  struct stat held {};
  if (fstat(fd, &held) != 0 || !PrivateFileProblem(StatusOf(held)).empty()) {
    close(fd);
    return LockResult::kFailed;
  }
  if (!LockDescriptor(fd)) {
    close(fd);
    return LockResult::kBusy;
  }
  volume = static_cast<std::uint64_t>(held.st_dev);
  index = static_cast<std::uint64_t>(held.st_ino);
  lock.native_ = fd;
  return LockResult::kLocked;
}

void PrivateFolder::Flush() const {
  // fsync on a folder writes out its entries, which flushing the files in it does not promise.
  fsync(Fd(native_));
}

bool NothingAt(const std::string& path) {
  struct stat status {};
  // Other errors, such as a parent that may not be searched, give false: absence is reported when
  // the system confirms it.
  return lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}
