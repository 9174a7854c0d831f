#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "OutputFile.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Reason(int error) {
  return std::strerror(error);
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the host: held back on
// this thread while the file is written, and taken away unseen, so that it is a failed write
// (EPIPE) like any other.
class HeldBrokenPipe {
 public:
  HeldBrokenPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
  }
  ~HeldBrokenPipe() {
    if (!held_) {
      return;
    }
    if (!wasPending_) {
      const timespec now{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HeldBrokenPipe(const HeldBrokenPipe&) = delete;
  HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool held_ = false;
};

}  // namespace

bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string& why) {
  const HeldBrokenPipe held;
  // O_NONBLOCK: a FIFO without a reader fails with ENXIO instead of waiting for one.
  QRVSysFileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!file.valid()) {
    why = errno == ENXIO ? "a FIFO or device that nobody reads" : Reason(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    why = Reason(errno);
    return false;
  }
  // A file on disk is written as it always is; a pipe, a socket or a device keeps the flag, so
  // that a reader that stops never holds the write: it is waited for, up to the bound.
  if (S_ISREG(status.st_mode)) {
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      why = Reason(errno);
      return false;
    }
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kOutputReaderWaitMs);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{file.get(), POLLOUT, 0};
      const int polled = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
      if (polled < 0 && errno == EINTR) {
        continue;
      }
      if (polled <= 0) {
        why = "the reader took only " + std::to_string(done) + " of " +
              std::to_string(bytes.size()) + " bytes";
        return false;
      }
      continue;
    }
    why = n < 0 ? Reason(errno) : "nothing more could be written";
    return false;
  }
  // A failed close of a written file is a failed write (a network file system reports it there).
  if (file.Close() != 0) {
    why = Reason(errno);
    return false;
  }
  return true;
}
