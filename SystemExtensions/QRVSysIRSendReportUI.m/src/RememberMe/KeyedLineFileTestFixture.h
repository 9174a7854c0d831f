// SPDX-License-Identifier: MIT
// The keyed line file tests' fixture: a private directory, files of given bytes, lookups.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "KeyedLineFile.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

inline constexpr char16_t kDot[] = u".";

// The file-system path of a UTF-8 name, whatever the narrow code page.
inline std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::u16string U16(const std::string& utf8) {
  return ZINUtf8ToUtf16(utf8);
}

// Whether the C runtime's descriptor `fd` is open.
inline bool IsOpenDescriptor(int fd) {
#ifdef _WIN32
  return _get_osfhandle(fd) != -1;
#else
  return fcntl(fd, F_GETFD) != -1;
#endif
}

// The C runtime's descriptor under `stream`.
inline int DescriptorOf(std::FILE* stream) {
#ifdef _WIN32
  return _fileno(stream);
#else
  return fileno(stream);
#endif
}

class KeyedLineFileTest : public testing::Test {
 protected:
  std::u16string PathOf(const std::string& name) const { return U16(dir_.Join(name)); }

  // Writes `bytes` to a fresh file and opens a reader on it with "." and ".".
  KeyedLineReader* OpenBytes(const std::string& bytes, const std::string& name = "f.txt") {
    EXPECT_TRUE(WriteFile(dir_.Join(name), bytes));
    KeyedLineReader* reader = nullptr;
    EXPECT_EQ(KeyedLineReader::Open(&reader, PathOf(name).c_str(), kDot, kDot), kKeyedLineOk);
    return reader;
  }

  // Checks that no reader opens on `path`, and that the handle keeps what it held.
  static void ExpectNoReaderFor(const std::u16string& path) {
    KeyedLineReader sentinel;
    KeyedLineReader* reader = &sentinel;
    EXPECT_EQ(KeyedLineReader::Open(&reader, path.c_str(), kDot, kDot), kKeyedLineFailed);
    EXPECT_EQ(reader, &sentinel);
  }

  // The value of (group, key), or "<none>".
  static std::u16string LookupValue(KeyedLineReader* reader, std::int32_t group, std::int32_t key) {
    char16_t value[kKeyedLineBufferUnits] = {};
    if (KeyedLineReader::Lookup(reader, group, key, value, kKeyedLineBufferUnits) != kKeyedLineOk) {
      return u"<none>";
    }
    return value;
  }

  ScopedTempDir dir_;
};
