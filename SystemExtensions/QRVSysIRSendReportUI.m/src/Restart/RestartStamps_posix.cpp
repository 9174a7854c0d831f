// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RestartStamps.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysStateFolder.h"

namespace {

// A stamp is a number of seconds; anything longer is not one of ours.
constexpr off_t kLargestStamp = 32;

int Fd(std::intptr_t native) {
  return static_cast<int>(native);
}

}  // namespace

RestartStamps::~RestartStamps() {
  if (native_ >= 0) {
    close(Fd(native_));
  }
}

bool RestartStamps::Open(std::string& why) {
  folder_ = QRVSysStateFolder();
  if (folder_.empty()) {
    why = "no home folder";
    return false;
  }
  return QRVSysOpenPrivateFolder(folder_, native_, why);
}

std::optional<std::int64_t> RestartStamps::Last(const std::string& program) const {
  const QRVSysFileDescriptor file(openat(Fd(native_), FileNameOf(program).c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file.valid() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != geteuid() || status.st_size > kLargestStamp) {
    return std::nullopt;
  }
  char text[kLargestStamp + 1] = {};
  ssize_t got = 0;
  do {
    got = read(file.get(), text, kLargestStamp);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  const long long when = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || (*end != '\0' && *end != '\n')) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(when);
}

bool RestartStamps::Record(const std::string& program, std::int64_t when, std::string& why) const {
  static std::atomic<unsigned> made{0};
  const std::string name = FileNameOf(program);
  const std::string temporary = "." + name + "." + std::to_string(getpid()) + "." +
                                std::to_string(made.fetch_add(1)) + ".tmp";
  QRVSysFileDescriptor file(openat(Fd(native_), temporary.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) {
    why = std::string("cannot write a stamp: ") + std::strerror(errno);
    return false;
  }
  const std::string text = std::to_string(when) + "\n";
  const bool written =
      write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  if (file.Close() != 0 || !written ||
      renameat(Fd(native_), temporary.c_str(), Fd(native_), name.c_str()) != 0) {
    why = std::string("cannot write a stamp: ") + std::strerror(written ? errno : error);
    unlinkat(Fd(native_), temporary.c_str(), 0);
    return false;
  }
  return true;
}

void RestartStamps::Forget(const std::string& program) const {
  unlinkat(Fd(native_), FileNameOf(program).c_str(), 0);
}
