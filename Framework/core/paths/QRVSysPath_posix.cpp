#include "ZINFramework/QRVSysPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysFileRelease.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

std::int32_t StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return QRVSysStatus::kNotFound;
    case EEXIST:
      return QRVSysStatus::kExists;
    case ENOSPC:
      return QRVSysStatus::kNoSpace;
    case EINVAL:
    case ENAMETOOLONG:
      return QRVSysStatus::kInvalidArgument;
    default:
      return QRVSysStatus::kFailed;
  }
}

bool IsUsableComponent(const std::string& component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find('/') == std::string::npos && component.find('\0') == std::string::npos;
}

// Directories held open on the way down while removing a tree: as deep as the trees an
// extraction makes. Below that only the current directory is held.
constexpr std::size_t kHeldLevels = 64;
// One buffer of directory entries, read with getdents64: no stream and no allocation per
// directory, which in a tree of small folders cost more than the removal itself.
constexpr std::size_t kListingBlock = 32768;

// The directory `name` below `parent`, never through a link; invalid (errno set) when it cannot
// be opened.
QRVSysFileDescriptor OpenDirectory(int parent, const char* name) {
  return QRVSysFileDescriptor(
      ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Reads the directory `dir` once: removes every entry that is not a directory (links included,
// never followed) and gives the names of the directories in `subdirectories`. A read that leaves
// room for another entry has, on the file systems in use, reached the end; unless `toTheEnd`,
// the listing stops there (saving a call per folder), and `whole` says whether the end was seen.
// Gives 0 or an errno value.
int RemoveFilesOf(int dir, bool toTheEnd, std::vector<char>& buffer,
                  std::vector<std::string>& subdirectories, bool& whole) {
  std::vector<std::string> files;
  whole = false;
  for (;;) {
    const ssize_t n = ::getdents64(dir, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (n == 0) {
      whole = true;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      bool isDirectory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        isDirectory =
            ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      (isDirectory ? subdirectories : files).emplace_back(name);
    }
    if (!toTheEnd && buffer.size() - static_cast<std::size_t>(n) >= sizeof(dirent64)) {
      break;
    }
  }
  for (const std::string& file : files) {
    // A big file's data is freed on the release worker, not here.
    if (QRVSysUnlinkAt(dir, file.c_str()) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  return 0;
}

// Removes everything below the directory `top`, which itself stays. Every call names a single
// component relative to an open directory, so the work per entry does not grow with the depth.
// Deeper than kHeldLevels, a level is let go on the way down and found again through "..",
// checked to be the very directory that was left, so the descriptors held stay few whatever the
// depth and a subtree moved elsewhere meanwhile is never followed. A folder whose listing
// stopped short is read again to its end when it turns out not to be empty. Gives 0 or an errno
// value.
int RemoveBelow(QRVSysFileDescriptor top) {
  struct Level {
    std::string name;  // in its parent
    QRVSysFileDescriptor fd;
    dev_t device = 0;  // recorded when the descriptor is let go
    ino_t inode = 0;
    std::vector<std::string> subdirectories;  // still to remove
    bool listed = false;
    bool toTheEnd = false;  // list to the very end
    bool whole = false;     // the listing saw the end
  };
  std::vector<char> buffer(kListingBlock);
  std::vector<Level> levels(1);
  levels.back().fd = std::move(top);
  // Opens the folder `name` of the current level and makes it the current level.
  const auto descend = [&levels](std::string name, bool toTheEnd) -> int {
    const int at = levels.back().fd.get();
    Level below;
    below.fd = OpenDirectory(at, name.c_str());
    if (!below.fd.valid()) {
      return errno == ENOENT ? 0 : errno;  // gone already
    }
    below.name = std::move(name);
    below.toTheEnd = toTheEnd;
    if (levels.size() > kHeldLevels) {
      struct stat st {};
      if (::fstat(at, &st) != 0) {
        return errno;
      }
      levels.back().device = st.st_dev;
      levels.back().inode = st.st_ino;
      levels.back().fd.reset();
    }
    levels.push_back(std::move(below));
    return 0;
  };
  for (;;) {
    Level& level = levels.back();
    const int fd = level.fd.get();
    if (!level.listed) {
      level.listed = true;
      if (const int error =
              RemoveFilesOf(fd, level.toTheEnd, buffer, level.subdirectories, level.whole);
          error != 0) {
        return error;
      }
    }
    if (!level.subdirectories.empty()) {
      std::string name = std::move(level.subdirectories.back());
      level.subdirectories.pop_back();
      if (const int error = descend(std::move(name), false); error != 0) {
        return error;
      }
      continue;
    }
    if (levels.size() == 1) {
      if (level.whole) {
        return 0;
      }
      level.listed = false;
      level.toTheEnd = true;
      continue;
    }
    Level& above = levels[levels.size() - 2];
    if (!above.fd.valid()) {
      above.fd = OpenDirectory(fd, "..");
      struct stat st {};
      if (!above.fd.valid() || ::fstat(above.fd.get(), &st) != 0) {
        return errno;
      }
      if (st.st_dev != above.device || st.st_ino != above.inode) {
        return EXDEV;  // moved away while it was being removed
      }
    }
    std::string name = std::move(level.name);
    const bool whole = level.whole;
    levels.pop_back();
    if (::unlinkat(levels.back().fd.get(), name.c_str(), AT_REMOVEDIR) != 0) {
      if (errno == ENOTEMPTY && !whole) {
        if (const int error = descend(std::move(name), true); error != 0) {
          return error;
        }
      } else if (errno != ENOENT) {
        return errno;
      }
    }
  }
}

}  // namespace

int QRVSysUnlink(const char* native) {
  if (native == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return QRVSysUnlinkAt(AT_FDCWD, native);
}

std::int32_t QRVSysPath::Append(const char* component) {
  if (component == nullptr || native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  const std::string name(component);
  if (!IsUsableComponent(name)) {
    return QRVSysStatus::kInvalidArgument;
  }
  if (native_.back() != '/') {
    native_ += '/';
  }
  native_ += name;
  return QRVSysStatus::kOk;
}

std::uint8_t QRVSysPath::IsDirectory(int /*flags*/) const {
  struct stat st {};
  return !native_.empty() && ::stat(native_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

std::int32_t QRVSysPath::MakeDir() {
  if (native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  if (::mkdir(native_.c_str(), 0700) != 0) {
    return StatusFromErrno(errno);
  }
  return QRVSysStatus::kOk;
}

std::int32_t QRVSysPath::Remove(int recursive) {
  if (native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  struct stat st {};
  if (::lstat(native_.c_str(), &st) != 0) {
    return StatusFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode) && recursive != 0) {
    // The walk never follows a link: a link inside the tree goes, its target stays.
    QRVSysFileDescriptor dir = OpenDirectory(AT_FDCWD, native_.c_str());
    if (!dir.valid()) {
      return StatusFromErrno(errno);
    }
    if (const int error = RemoveBelow(std::move(dir)); error != 0) {
      return StatusFromErrno(error);
    }
  }
  const int rc = S_ISDIR(st.st_mode) ? ::rmdir(native_.c_str()) : QRVSysUnlink(native_.c_str());
  return rc == 0 ? QRVSysStatus::kOk : StatusFromErrno(errno);
}

namespace {

// The same unusable TMPDIR is reported once, not at every use.
void WarnUnusableTemporaryDirectory(const char* tmpdir) {
  static std::mutex mutex;
  static std::string reported;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (reported == tmpdir) {
      return;
    }
    reported = tmpdir;
  }
  QRVSysTrace trace("ZINFramework");
  trace.Warning("TMPDIR is not valid UTF-8; the temporary directory is /tmp");
}

}  // namespace

std::int32_t QRVSysPathTemporary(QRVSysPath& path) {
  std::string dir = "/tmp";
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') {
    struct stat st {};
    if (!ZINIsWellFormedUtf8(tmpdir, std::strlen(tmpdir))) {
      // Its UTF-16 form would replace bytes, and every name below it would name another file.
      WarnUnusableTemporaryDirectory(tmpdir);
    } else if (::stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) {
      dir = tmpdir;
      while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
      }
    }
  }
  return path.Set(ZINUnicodeString(dir.c_str()));
}
