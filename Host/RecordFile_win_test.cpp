// SPDX-License-Identifier: MIT
// The record file on Windows: what a name can lead to there besides a file on disk.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "RecordFile.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Refusal(const std::string& path) {
  RecordFile recordFile;
  SendReportRecord read;
  std::string error;
  return recordFile.Read(path, read, error) ? "read" : error;
}

// Opened, they are no disk file: refused before any read, which on a pipe would wait for its
// server and on a device would read what it gives.
TEST(RecordFileWindowsTest, aPipeOrADeviceIsRefusedAtOnce) {
  const std::string pipe = "\\\\.\\pipe\\qrvsys-record-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(Wide(pipe).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::string& path : {pipe, std::string("NUL")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Refusal(path), "cannot read the record file '" + path + "': not a regular file");
  }
  CloseHandle(server);
}

// A link at the name is opened itself, never followed.
TEST(RecordFileWindowsTest, aSymbolicLinkIsNotFollowed) {
  ScopedTempDir tmp;
  const std::string target = tmp.Join("target.rec");
  const std::string link = tmp.Join("link.rec");
  ASSERT_TRUE(WriteFile(target, std::string(sizeof(SendReportRecord), '\0')));
  const bool made = CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  const DWORD attributes = GetFileAttributesW(Wide(link).c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system makes no file symbolic link that shows as a reparse point (Wine "
                    "makes none)";
  }
  EXPECT_EQ(Refusal(link), "cannot read the record file '" + link + "': not a regular file");
}

}  // namespace
