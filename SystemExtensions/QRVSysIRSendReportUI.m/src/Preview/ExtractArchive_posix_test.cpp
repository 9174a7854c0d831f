// SPDX-License-Identifier: MIT
// Extraction on POSIX: what is written is the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ExtractArchive.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"
#include "ZipBuilder.h"

namespace {

mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ExtractArchivePosix, FilesAndFoldersAreOwnerOnly) {
  ScopedTempDir sandbox;
  const std::string target = sandbox.Join("target");
  const std::string archive = sandbox.Join("report.zip");
  std::filesystem::create_directory(target);
  ASSERT_TRUE(ZipBuilder()
                  .File("summary.txt", "crash in main thread\n")
                  .Directory("logs/")
                  .File("logs/app/session 1.log", "line 1\nline 2\n")
                  .WriteTo(archive));
  ASSERT_EQ(ExtractArchive(ZINUtf8ToUtf16(archive).c_str(), ZINUtf8ToUtf16(target).c_str()), 0);
  EXPECT_EQ(Mode(target + "/summary.txt"), 0600u);
  EXPECT_EQ(Mode(target + "/logs/app"), 0700u);
  EXPECT_EQ(Mode(target + "/logs/app/session 1.log"), 0600u);
}

}  // namespace
