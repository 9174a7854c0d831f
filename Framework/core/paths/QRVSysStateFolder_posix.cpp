// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysStateFolder.h"

namespace {

constexpr const char* kStateName = "QRVSysIRSendReport";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return home;
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::string QRVSysStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    return std::string(state) + "/" + kStateName;
  }
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/state/" + kStateName;
}

bool QRVSysIsAbsoluteFolder(const std::string& folder) {
  return !folder.empty() && folder[0] == '/';
}

bool QRVSysOpenPrivateFolder(const std::string& path, std::intptr_t& folder, std::string& why) {
  if (!QRVSysIsAbsoluteFolder(path)) {
    why = "no absolute folder";
    return false;
  }
  // Each missing component, from the top: the ones that exist are left as they are.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make '" + prefix + "': " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) {
      break;
    }
  }
  QRVSysFileDescriptor opened(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) {
    why = errno == ELOOP || errno == ENOTDIR ? "not a folder (a symbolic link?)"
                                             : std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(opened.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    why = "not a folder";
  } else if (status.st_uid != geteuid()) {
    why = "not owned by this user";
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "writable by others";
  } else {
    folder = opened.release();
    return true;
  }
  return false;
}
