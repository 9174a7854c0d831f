#include "QRVSysZipRules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZipRules {
namespace {

// Why an existing name could not be used as a directory: a link is an escape attempt, anything
// else is a clash with an earlier entry.
std::int32_t DirectoryClash(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return QRVSysStatus::kUnsafeEntry;
  }
  return QRVSysStatus::kExists;
}

}  // namespace

std::int32_t WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT ? QRVSysStatus::kNoSpace : QRVSysStatus::kFailed;
}

std::int32_t OpenExistingDirectory(int parent, const std::string& name, QRVSysFileDescriptor& out) {
  QRVSysFileDescriptor fd(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

std::int32_t OpenDirectory(Bounds& bounds, int parent, const std::string& name,
                           std::size_t pathLength, bool implied, bool& fresh,
                           QRVSysFileDescriptor& out) {
  std::int32_t status = fresh ? QRVSysStatus::kNotFound : OpenExistingDirectory(parent, name, out);
  fresh = false;
  if (status != QRVSysStatus::kNotFound) {
    return status;
  }
  if (implied) {
    status = bounds.Spend(kEntryCost + pathLength);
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

}  // namespace QRVSysZipRules
