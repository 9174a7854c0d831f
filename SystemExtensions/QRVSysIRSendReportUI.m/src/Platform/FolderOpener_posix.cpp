#include "FolderOpener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/ZINString.h"

extern char** environ;

namespace {

constexpr const char* kDefaultOpener = "xdg-open";

const char* OpenerProgram() {
  const char* program = std::getenv("QRVSYS_OPEN_COMMAND");
  return program != nullptr && *program != '\0' ? program : kDefaultOpener;
}

// Owns the attributes of one spawn.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) {
      ::posix_spawnattr_destroy(&attr_);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The browser starts with no signal blocked or ignored, whatever the calling thread had.
  bool ResetSignals() {
    if (!ok_) {
      return false;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
           ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts the opener with `argument` as its one argument.
std::int32_t StartOpener(std::string argument, pid_t* spawned) {
  std::string program = OpenerProgram();
  char* argv[] = {program.data(), argument.data(), nullptr};

  SpawnAttributes attributes;
  if (!attributes.ResetSignals()) {
    return kOpenFolderFailed;
  }
  pid_t pid = -1;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), argv, environ) != 0) {
    return kOpenFolderFailed;
  }
  // The browser may live on for as long as the user looks; only its exit status is collected.
  try {
    std::thread(Reap, pid).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until this process ends, which is still
    // better than holding up the dialog until the browser is closed.
  }
  if (spawned != nullptr) {
    *spawned = pid;
  }
  return kOpenFolderOk;
}

}  // namespace

std::int32_t OpenFolder(const char16_t* folder, pid_t* spawned) {
  if (folder == nullptr || *folder == u'\0') {
    return kOpenFolderFailed;
  }
  std::string argument;
  if (QRVSysNativePath(folder, argument) != QRVSysStatus::kOk) {
    return kOpenFolderFailed;  // no file-system form: it would show another folder
  }
  return StartOpener(std::move(argument), spawned);
}

std::int32_t OpenAddress(const char16_t* address, pid_t* spawned) {
  if (address == nullptr || *address == u'\0') {
    return kOpenFolderFailed;
  }
  const std::u16string units(address);
  std::string argument;
  if (!ZINUtf16ToUtf8Exact(units.data(), units.size(), argument)) {
    return kOpenFolderFailed;  // a lone surrogate: the browser would be given another address
  }
  return StartOpener(std::move(argument), spawned);
}
