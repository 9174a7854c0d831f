// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "ProgramStart.h"

extern char** environ;

namespace {

// Owns the attributes and the file actions of one spawn.
class Spawn {
 public:
  Spawn() {
    attributesMade_ = ::posix_spawnattr_init(&attributes_) == 0;
    actionsMade_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~Spawn() {
    if (attributesMade_) {
      ::posix_spawnattr_destroy(&attributes_);
    }
    if (actionsMade_) {
      ::posix_spawn_file_actions_destroy(&actions_);
    }
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  // A session of its own, no signal blocked or ignored whatever the calling thread had; its
  // standard streams on /dev/null and every other descriptor closed, whatever this process has
  // open without close-on-exec.
  int Prepare() {
    if (!attributesMade_ || !actionsMade_) {
      return ENOMEM;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = ::posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) {
      error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
    }
    if (error == 0) {
      error = ::posix_spawnattr_setflags(
          &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (error == 0) {
      error = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    }
    if (error == 0) {
      error = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    }
    if (error == 0) {
      error = ::posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (error == 0) {
      error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
#endif
    // Elsewhere the product's own descriptors are all opened close-on-exec.
    return error;
  }

  const posix_spawnattr_t* attributes() const {
    return &attributes_;
  }
  const posix_spawn_file_actions_t* actions() const {
    return &actions_;
  }

 private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
  bool attributesMade_ = false;
  bool actionsMade_ = false;
};

void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool StartProgram(const std::vector<std::string>& arguments, std::string& why) {
  if (arguments.empty() || arguments[0].empty() || arguments[0][0] != '/') {
    why = "the program is not named by an absolute path";
    return false;
  }
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  Spawn spawn;
  int error = spawn.Prepare();
  pid_t pid = -1;
  if (error == 0) {
    // posix_spawn, never posix_spawnp: the program is the file named, not one found on PATH.
    error = ::posix_spawn(&pid, copies[0].c_str(), spawn.actions(), spawn.attributes(), argv.data(),
                          environ);
  }
  if (error != 0) {
    why = std::strerror(error);
    return false;
  }
  // The program lives on after the dialog; only its exit status is collected.
  try {
    std::thread(Reap, pid).detach();
  } catch (const std::system_error&) {
    // No thread to spare: it stays a zombie until this process ends, which ends soon after the
    // dialog; better than holding up the dialog's end.
  }
  return true;
}
