// SPDX-License-Identifier: MIT
// File removal on Windows: names are taken as written (devices, trailing dots and spaces, beyond
// MAX_PATH, outside the BMP), streams are refused, and a link or a second hard link is only a name.
#include <gtest/gtest.h>

#include <string>

#include "FileRemoval.h"
#include "ScopedTempDir.h"
#include "WindowsTestPaths.h"

namespace {

// Ordinary Win32 path parsing maps names such as CON to devices and strips trailing dots and
// spaces. There "report." would become "report", the neighbour written first, so its content is
// checked after each removal.
TEST(RemoveFileWindows, namesAreTakenAsWrittenAndNothingBesideThemGoes) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("report"), "beside"));
  for (const char* name : {"CON", "NUL.txt", "COM1", "LPT1.log", "AUX", "report.", "report ",
                           "report. .", "r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.zip"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.Join(name);
    ASSERT_TRUE(WriteLiteral(path, "archive"));
    EXPECT_EQ(RemoveFile(Units(path).c_str()), 0);
    EXPECT_FALSE(ExistsLiteral(path));
    EXPECT_EQ(ReadFile(dir.Join("report")), "beside");
    // One entry, "report", is left after each pass, so every name starts in the same directory and
    // a stray file shows up under the name that caused it.
    EXPECT_EQ(CountEntries(dir.path()), 1u);
  }
}

// "report.zip::$DATA" is the file's own unnamed data stream, so passing it on could cost the whole
// file, not just a side stream.
TEST(RemoveFileWindows, aPathNamingAStreamRemovesNothing) {
  ScopedTempDir dir;
  const std::string file = dir.Join("report.zip");
  ASSERT_TRUE(WriteFile(file, "zip"));
  for (const char* suffix : {":stream", "::$DATA", ":stream:$DATA"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(RemoveFile(Units(file + suffix).c_str()), -1);
    EXPECT_EQ(ReadFile(file), "zip");
  }
}

TEST(RemoveFileWindows, beyondMaxPathThroughTheLiteralForm) {
  ScopedTempDir dir;
  std::string folder = dir.path();
  // Four levels of a separator and 70 characters add 284 to the temporary path, past MAX_PATH
  // (260) however short that path is. Each component stays below the 255 a name may have, and each
  // parent is made before its child.
  for (int i = 0; i < 4; ++i) {
    folder += "\\" + std::string(70, 'd');
    ASSERT_TRUE(MakeDirectoryLiteral(folder));
  }
  const std::string file = folder + "\\report.zip";
  ASSERT_GT(WideOf(file).size(), static_cast<std::size_t>(MAX_PATH));
  ASSERT_TRUE(WriteLiteral(file, "zip"));
  EXPECT_EQ(RemoveFile(Units(file).c_str()), 0);
  EXPECT_FALSE(ExistsLiteral(file));
}

// Both names lead to the same data, which the file system keeps while one of them remains.
TEST(RemoveFileWindows, aHardLinkGoesAndTheOtherNameKeepsTheData) {
  ScopedTempDir dir;
  const std::string victim = dir.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  const std::string link = dir.Join("report.zip");
  ASSERT_TRUE(CreateHardLinkW(WideOf(link).c_str(), WideOf(victim).c_str(), nullptr));
  EXPECT_EQ(RemoveFile(Units(link).c_str()), 0);
  EXPECT_FALSE(PathExists(link));
  EXPECT_EQ(ReadFile(victim), "unmodified");
}

TEST(RemoveFileWindows, aSymbolicLinkGoesAndItsTargetStays) {
  ScopedTempDir dir;
  const std::string victim = dir.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  const std::string link = dir.Join("report.zip");
  if (!MakeSymbolicLink(link, victim, false)) {
    GTEST_SKIP() << "this system makes no symbolic link that shows as a reparse point (Wine 8 "
                    "makes none); the removal of the link alone is checked where it does";
  }
  EXPECT_EQ(RemoveFile(Units(link).c_str()), 0);
  EXPECT_FALSE(PathExists(link));
  EXPECT_EQ(ReadFile(victim), "unmodified");
}

}  // namespace
