#include "ZINFramework/QRVSysFileRelease.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Releases {
  std::mutex mutex;  // guards all below but `pause`
  std::condition_variable queued;
  std::condition_variable drained;
  std::deque<int> queue;
  std::size_t held = 0;  // taken and not yet closed, queued or not
  bool workerRunning = false;
  // Held by the worker around each close; a test holds it to see what waits.
  std::mutex pause;
};

// Never destroyed: the worker may still be waiting on it while the process exits.
Releases& TheReleases() {
  static Releases* releases = new Releases;
  return *releases;
}

void Forget(Releases& releases) {
  std::lock_guard<std::mutex> lock(releases.mutex);
  if (--releases.held == 0) {
    releases.drained.notify_all();
  }
}

void CloseAndForget(Releases& releases, int fd) {
  ::close(fd);
  Forget(releases);
}

[[noreturn]] void Work(Releases& releases) {
  for (;;) {
    int fd = -1;
    {
      std::unique_lock<std::mutex> lock(releases.mutex);
      releases.queued.wait(lock, [&] { return !releases.queue.empty(); });
      fd = releases.queue.front();
      releases.queue.pop_front();
    }
    std::lock_guard<std::mutex> paused(releases.pause);
    CloseAndForget(releases, fd);
  }
}

// Removing the last name of such a file frees its data.
bool WorthHolding(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size >= kQRVSysDeferredReleaseMinBytes;
}

// A reference to `name` when removing it would free a big file's data, else -1.
int TakeReference(int dirFd, const char* name) {
  // Most files of a report are small: one stat turns them down, with nothing opened.
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !WorthHolding(st)) {
    return -1;
  }
  Releases& releases = TheReleases();
  {
    std::lock_guard<std::mutex> lock(releases.mutex);
    if (releases.held >= kQRVSysMaxHeldReleases) {
      return -1;
    }
    ++releases.held;
  }
  // O_PATH opens anything without reading it or needing permission to; with O_NOFOLLOW a link
  // gives the link itself. Checked again: the name may have changed hands since the stat.
  const int fd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && ::fstat(fd, &st) == 0 && WorthHolding(st)) {
    return fd;
  }
  if (fd >= 0) {
    ::close(fd);
  }
  Forget(releases);
  return -1;
}

void HandToWorker(int fd) {
  Releases& releases = TheReleases();
  {
    std::lock_guard<std::mutex> lock(releases.mutex);
    if (!releases.workerRunning) {
      try {
        std::thread([&releases] { Work(releases); }).detach();
        releases.workerRunning = true;
      } catch (const std::system_error&) {
        // No thread to be had: the data is freed here, as it always could be.
      }
    }
    if (releases.workerRunning) {
      releases.queue.push_back(fd);
      releases.queued.notify_one();
      return;
    }
  }
  CloseAndForget(releases, fd);
}

}  // namespace

int QRVSysUnlinkAt(int dirFd, const char* name) {
  const int reference = TakeReference(dirFd, name);
  const int result = ::unlinkat(dirFd, name, 0);
  const int error = errno;
  if (reference >= 0) {
    if (result == 0) {
      HandToWorker(reference);
    } else {
      CloseAndForget(TheReleases(), reference);  // the name is still there: nothing to free
    }
  }
  errno = error;
  return result;
}

std::size_t QRVSysHeldReleases() {
  Releases& releases = TheReleases();
  std::lock_guard<std::mutex> lock(releases.mutex);
  return releases.held;
}

bool QRVSysWaitForReleases(int timeoutMs) {
  Releases& releases = TheReleases();
  std::unique_lock<std::mutex> lock(releases.mutex);
  return releases.drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return releases.held == 0; });
}

QRVSysReleasePause::QRVSysReleasePause() {
  TheReleases().pause.lock();
}

QRVSysReleasePause::~QRVSysReleasePause() {
  TheReleases().pause.unlock();
}
