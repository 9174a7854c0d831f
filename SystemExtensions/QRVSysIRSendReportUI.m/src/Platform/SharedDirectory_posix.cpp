#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <string>
#include <utility>

#include "SharedDirectory.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

namespace {

// As many links as the system itself follows in one name.
constexpr int kMaxLinks = 40;

bool OwnedByUserOrRoot(const struct stat& status) {
  return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// No other user can remove, rename or replace an entry of this folder.
bool IsSafeFolder(const struct stat& status) {
  const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return S_ISDIR(status.st_mode) && OwnedByUserOrRoot(status) &&
         (!othersMayWrite || (status.st_mode & S_ISVTX) != 0);
}

// The folder at `fd`, when it is safe.
bool IsSafeFolderAt(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && IsSafeFolder(status);
}

// Opens the folder `name` of `parent` itself, never through a link.
QRVSysFileDescriptor OpenFolder(int parent, const char* name) {
  return QRVSysFileDescriptor(
      ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void AppendComponents(const std::string& path, std::deque<std::string>& components) {
  std::deque<std::string> added;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::size_t stop = end == std::string::npos ? path.size() : end;
    if (stop > start) {
      added.push_back(path.substr(start, stop - start));
    }
    start = stop + 1;
  }
  components.insert(components.begin(), added.begin(), added.end());
}

}  // namespace

// The name is resolved here one component at a time, as the system resolves it, and every folder
// passed through is checked on the way: one that another user may rename could be swapped, with
// everything below it, for a tree of theirs. A link is followed only when this user or root owns
// it (in a sticky folder another user's link is theirs to replace); the folder holding it was
// checked already.
bool IsSafeSharedDirectory(const std::string& native) {
  if (native.empty()) {
    return false;
  }
  std::string path = native;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      return false;
    }
    path = std::string(cwd) + "/" + path;
  }
  QRVSysFileDescriptor folder = OpenFolder(AT_FDCWD, "/");
  if (!folder.valid() || !IsSafeFolderAt(folder.get())) {
    return false;
  }
  std::deque<std::string> components;
  AppendComponents(path, components);
  int links = 0;
  while (!components.empty()) {
    const std::string name = components.front();
    components.pop_front();
    if (name == ".") {
      continue;
    }
    struct stat status {};
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    if (S_ISLNK(status.st_mode)) {
      if (!OwnedByUserOrRoot(status) || ++links > kMaxLinks) {
        return false;
      }
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        return false;
      }
      target.resize(static_cast<std::size_t>(n));
      if (target[0] == '/') {
        folder = OpenFolder(AT_FDCWD, "/");
        if (!folder.valid() || !IsSafeFolderAt(folder.get())) {
          return false;
        }
      }
      AppendComponents(target, components);
      continue;
    }
    // ".." leads to a folder that may not have been passed yet: it is checked as any other.
    QRVSysFileDescriptor next = OpenFolder(folder.get(), name.c_str());
    if (!next.valid() || !IsSafeFolderAt(next.get())) {
      return false;
    }
    folder = std::move(next);
  }
  return true;
}
