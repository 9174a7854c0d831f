#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "QRVSysTraceSink.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

namespace {

// The whole line in one write(), so lines of several threads or processes never interleave.
bool WriteLine(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// SIGPIPE held back on this thread while a line goes into a pipe whose reader may have left: the
// write then fails with EPIPE instead of ending the process, and a SIGPIPE it raised is taken
// back (one that was already pending stays).
class NoSigPipe {
 public:
  NoSigPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &saved_) == 0;
  }
  ~NoSigPipe() {
    if (!blocked_) {
      return;
    }
    if (!wasPending_) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  NoSigPipe(const NoSigPipe&) = delete;
  NoSigPipe& operator=(const NoSigPipe&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t saved_{};
  bool wasPending_ = false;
  bool blocked_ = false;
};

enum class PipeWrite { kWritten, kNoRoom, kNoReader, kFailed };

// The line into a pipe, whole or not at all: it goes in only when the pipe has room for all of it
// now. The threads of this process take turns, so that the room seen is still there for the
// write; another process may take it meanwhile, and then what did not fit is lost.
PipeWrite WriteToPipe(int fd, const std::string& line) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int queued = 0;
  if (capacity > 0 && ::ioctl(fd, FIONREAD, &queued) == 0 &&
      static_cast<std::size_t>(capacity - queued) < line.size()) {
    return PipeWrite::kNoRoom;
  }
  const NoSigPipe noSigPipe;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno == EPIPE    ? PipeWrite::kNoReader
             : errno == EAGAIN ? PipeWrite::kNoRoom
                               : PipeWrite::kFailed;
    }
    done += static_cast<std::size_t>(n);
  }
  return PipeWrite::kWritten;
}

QRVSysTraceEmitted ToStandardError(const std::string& text) {
  WriteLine(STDERR_FILENO, text);
  return QRVSysTraceEmitted::kFailed;
}

}  // namespace

std::string QRVSysTraceTimestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03ldZ", static_cast<long>(now.tv_nsec / 1000000));
  return text;
}

QRVSysTraceEmitted QRVSysTraceEmit(const std::string& text) {
  // Looked up at every line, so that the destination can change while the process runs.
  const char* destination = std::getenv("QRVSYS_TRACE_FILE");
  if (destination == nullptr || destination[0] == '\0') {
    return WriteLine(STDERR_FILENO, text) ? QRVSysTraceEmitted::kWritten
                                          : QRVSysTraceEmitted::kFailed;
  }
  // O_NONBLOCK: a FIFO without a reader fails the open (ENXIO) instead of holding the caller,
  // often the interface thread, until one comes; on a regular file it changes nothing.
  QRVSysFileDescriptor file(
      ::open(destination, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  struct stat status {};
  if (!file.valid() || ::fstat(file.get(), &status) != 0) {
    return ToStandardError(text);
  }
  if (S_ISFIFO(status.st_mode)) {
    switch (WriteToPipe(file.get(), text)) {
      case PipeWrite::kWritten:
        return QRVSysTraceEmitted::kWritten;
      case PipeWrite::kNoRoom:
        return QRVSysTraceEmitted::kDropped;
      case PipeWrite::kNoReader:
        return ToStandardError(text);
      case PipeWrite::kFailed:
        return QRVSysTraceEmitted::kFailed;
    }
  }
  // Anything else that cannot take the line at once (a terminal held by a stopped reader) drops
  // it rather than wait.
  const bool written = WriteLine(file.get(), text);
  const int error = errno;
  const bool closed = file.Close() == 0;
  if (!written && error == EAGAIN) {
    return QRVSysTraceEmitted::kDropped;
  }
  return written && closed ? QRVSysTraceEmitted::kWritten : QRVSysTraceEmitted::kFailed;
}
