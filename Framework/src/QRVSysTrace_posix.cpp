#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "QRVSysTraceSink.h"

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

int QRVSysTraceEmit(const std::string& text) {
  // Looked up at every line, so that the destination can change while the process runs.
  const char* destination = std::getenv("QRVSYS_TRACE_FILE");
  if (destination == nullptr || destination[0] == '\0') {
    return WriteLine(STDERR_FILENO, text) ? 0 : -1;
  }
  const int fd = ::open(destination, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    return -1;
  }
  const bool written = WriteLine(fd, text);
  const bool closed = ::close(fd) == 0;
  return written && closed ? 0 : -1;
}
