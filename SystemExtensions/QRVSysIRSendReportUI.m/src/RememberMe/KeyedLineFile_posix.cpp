#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "KeyedLineFileSystem.h"

std::FILE* KeyedLineCreateStream(const std::string& native, bool* runtimeText) {
  *runtimeText = false;
  // Creates the file or empties an existing one, as a "w" open does.
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    close(fd);
  }
  return stream;
}

// POSIX has no text form of its own: every stream here is binary.
bool KeyedLineWriteRuntimeText(std::FILE* /*stream*/, std::u16string_view /*units*/) {
  return false;
}

int KeyedLineOpenForReading(const std::string& native) {
  // Non-blocking, so that a FIFO planted at the path cannot hold the open up.
  return open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}
