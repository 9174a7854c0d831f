#include "PluginFiles.h"

std::string RandomHex(std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string bytes(size, '\0');
  RandomBytes(reinterpret_cast<unsigned char*>(bytes.data()), size);
  std::string text;
  text.reserve(2 * size);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

bool ReadSmallRegularFile(const std::string& path, long long largest, std::string& bytes,
                          std::string& why) {
  long long size = 0;
  const int fd = OpenRegularFileForRead(path, size);
  if (fd < 0) {
    why = "not a regular file, or missing";
    return false;
  }
  bool read = size <= largest;
  if (!read) {
    why = "larger than " + std::to_string(largest) + " bytes";
  } else {
    bytes.assign(static_cast<std::size_t>(size), '\0');
    long long done = 0;
    while (read && done < size) {
      const long long got =
          ReadAt(fd, bytes.data() + done, static_cast<std::size_t>(size - done), done);
      read = got > 0;
      done += got > 0 ? got : 0;
    }
    if (!read) {
      why = "it cannot be read whole";
    }
  }
  CloseFile(fd);
  return read;
}
