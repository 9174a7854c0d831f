#include "StateFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

std::string RandomSuffix() {
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const unsigned long value =
        static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(std::time(nullptr));
    std::memcpy(bytes, &value, std::min(sizeof bytes, sizeof value));
  }
  static const char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (unsigned char byte : bytes) {
    suffix += kHex[byte >> 4];
    suffix += kHex[byte & 0xF];
  }
  return suffix;
}

}  // namespace

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    return std::string(state) + "/" + kStateName;
  }
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/state/" + kStateName;
}

int OpenPrivateFolder(const std::string& path, std::string& why) {
  if (path.empty() || path[0] != '/') {
    why = "no absolute folder";
    return -1;
  }
  // Each missing component, from the top: the ones that exist are left as they are.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make '" + prefix + "': " + std::strerror(errno);
      return -1;
    }
    if (slash == std::string::npos) {
      break;
    }
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP || errno == ENOTDIR ? "not a folder (a symbolic link?)"
                                             : std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
    why = "not a folder";
  } else if (status.st_uid != geteuid()) {
    why = "not owned by this user";
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "writable by others";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

bool WriteFileAtomically(int folder, const std::string& name, const std::string& bytes,
                         std::string& why) {
  const std::string temporary = "." + name + "." + RandomSuffix() + ".tmp";
  const int fd =
      openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::string("cannot create a file: ") + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    ok = n > 0;
    done += ok ? static_cast<std::size_t>(n) : 0;
  }
  ok = ok && fsync(fd) == 0;
  const int error = errno;
  ok = close(fd) == 0 && ok;
  if (!ok || renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    why = std::string("cannot write '") + name + "': " + std::strerror(ok ? errno : error);
    unlinkat(folder, temporary.c_str(), 0);
    return false;
  }
  // The rename itself is durable only once the folder is.
  fsync(folder);
  return true;
}

std::string FileNameOf(const std::string& uuid) {
  if (uuid.empty()) {
    return "%";
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const auto c = static_cast<unsigned char>(uuid[i]);
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || (c == '.' && i > 0);
    if (plain) {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xF];
    }
  }
  return name;
}

std::string IsoTime(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool ParseIsoTime(const std::string& text, std::time_t& time) {
  std::tm utc{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed) != 6 ||
      static_cast<std::size_t>(consumed) != text.size() || text.size() != 20) {
    return false;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  time = timegm(&utc);
  return time != static_cast<std::time_t>(-1) && IsoTime(time) == text;
}
