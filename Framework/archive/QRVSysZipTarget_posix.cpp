#include "QRVSysZipTarget.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

#include "QRVSysZipRules.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZip {

using QRVSysZipRules::WriteFailure;

Target::Target(int root) : root_(root) {}
Target::~Target() = default;

const QRVSysZipRules::NameRules& Target::Names() {
  return QRVSysZipRules::kNames;
}

bool Target::NameAsStored(const CentralRecord&) {
  return true;  // names are bytes here, as stored
}

std::int32_t Target::MakeFolders(QRVSysZipRules::Bounds& bounds,
                                 const std::vector<std::string>& components, std::size_t folders,
                                 bool isDirectory, MadePaths& made, std::string& path) {
  path.clear();
  QRVSysFileDescriptor parent;
  int at = root_;
  std::size_t opened = 0;  // components of `path` that `at` stands for
  bool fresh = false;      // below a folder just made, nothing is there to be looked for
  for (std::size_t i = 0; i < folders; ++i) {
    if (i > 0) {
      path += '/';
    }
    path += components[i];
    const std::size_t key = std::hash<std::string>{}(path);
    if (made.files.count(key) != 0) {
      return QRVSysStatus::kExists;  // an earlier entry's file
    }
    if (made.dirs.count(key) != 0) {
      fresh = false;
      continue;  // made or found by an earlier entry
    }
    std::int32_t status = QRVSysStatus::kOk;
    for (; opened < i; ++opened) {
      QRVSysFileDescriptor next;
      status = QRVSysZipRules::OpenExistingDirectory(at, components[opened], next);
      if (status < 0) {
        return status == QRVSysStatus::kNotFound ? QRVSysStatus::kFailed : status;
      }
      parent = std::move(next);
      at = parent.get();
    }
    // The last folder of a directory entry is the entry itself, spent for already.
    const bool implied = !isDirectory || i + 1 < folders;
    QRVSysFileDescriptor next;
    status =
        QRVSysZipRules::OpenDirectory(bounds, at, components[i], path.size(), implied, fresh, next);
    if (status < 0) {
      return status;
    }
    parent = std::move(next);
    at = parent.get();
    opened = i + 1;
    made.dirs.insert(key);
  }
  return QRVSysStatus::kOk;
}

std::int32_t Target::Prepare(const std::string&, OwnedFile&) {
  return QRVSysStatus::kOk;  // the worker creates it: openat2 resolves below the target safely
}

std::int32_t Target::Create(const std::string& path, OwnedFile& file) const {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  open_how how{};
  how.flags = kFlags;
  how.mode = 0600;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root_, path.c_str(), &how, sizeof how);
  if (fd >= 0) {
    file = OwnedFile(static_cast<int>(fd));
    return QRVSysStatus::kOk;
  }
  if (errno == EEXIST) {
    return QRVSysStatus::kExists;
  }
  if (errno == ELOOP || errno == EXDEV) {
    return QRVSysStatus::kUnsafeEntry;  // a link planted in the way since the folder was made
  }
  if (errno != ENOSYS && errno != EPERM && errno != ENAMETOOLONG && errno != E2BIG) {
    return WriteFailure(errno);
  }
  // Without openat2 (an old kernel, a filter), or for a path longer than the system takes
  // whole: one component at a time.
  QRVSysFileDescriptor parent;
  int at = root_;
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    QRVSysFileDescriptor next;
    const std::int32_t status =
        QRVSysZipRules::OpenExistingDirectory(at, path.substr(start, slash - start), next);
    if (status < 0) {
      return status == QRVSysStatus::kNotFound ? QRVSysStatus::kFailed : status;
    }
    parent = std::move(next);
    at = parent.get();
  }
  const int created = ::openat(at, path.c_str() + start, kFlags, 0600);
  if (created < 0) {
    return errno == EEXIST ? QRVSysStatus::kExists : WriteFailure(errno);
  }
  file = OwnedFile(created);
  return QRVSysStatus::kOk;
}

}  // namespace QRVSysZip
