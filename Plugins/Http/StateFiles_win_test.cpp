// SPDX-License-Identifier: MIT
// A reparse point in a private folder, as Windows shows it, and names that only Windows makes
// hard: beyond MAX_PATH, outside the Basic Multilingual Plane.
#include <windows.h>
// After windows.h:
#include <gtest/gtest.h>

#include <string>

#include "PrivateFileCheck.h"
#include "ScopedTempDir.h"
#include "StateFiles.h"
#include "ZINFramework/ZINString.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

TEST(StateFilesWindowsTest, aReparsePointIsNeverOpenedAsAFolder) {
  ScopedTempDir dir;
  ScopedTempDir outside;
  ASSERT_TRUE(WriteFile(outside.Join("victim.txt"), "unmodified"));
  const std::string link = dir.Join("link");
  const bool linked = CreateSymbolicLinkW(Wide(link).c_str(), Wide(outside.path()).c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY |
                                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
                      GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES &&
                      (GetFileAttributesW(Wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!linked) {
    GTEST_SKIP() << "this system makes no directory link that shows as a reparse point (Wine 8 "
                    "reports one made, and nothing is at its name)";
  }
  PrivateFolder folder;
  std::string why;
  EXPECT_FALSE(folder.Open(link, why));
  EXPECT_EQ(why, "not a folder (a reparse point?)");
  PrivateFolder parent;
  ASSERT_TRUE(parent.Open(dir.path(), why)) << why;
  PrivateFolder child;
  EXPECT_FALSE(child.OpenChild(parent, "link", why));
  FileStatus status;
  ASSERT_TRUE(parent.Status("link", status, why)) << why;
  EXPECT_EQ(status.kind, FileStatus::Kind::kLink);
  std::string text;
  EXPECT_NE(parent.ReadSmallFile("link\\victim.txt", 100, text, why),
            PrivateFolder::ReadResult::kRead);
  EXPECT_EQ(text, "");
  // Never followed to be emptied: the link stays, and what it points to.
  EXPECT_FALSE(parent.RemoveFolder("link"));
  EXPECT_EQ(ReadFile(outside.Join("victim.txt")), "unmodified");
}

// Names beyond MAX_PATH and outside the BMP reach the system whole.
TEST(StateFilesWindowsTest, longAndNonBmpNamesAreWrittenAndReadWhole) {
  ScopedTempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 300) {
    deep += "/folder-\xF0\x9F\x98\x80-0123456789";
  }
  PrivateFolder folder;
  std::string why;
  ASSERT_TRUE(folder.Open(deep, why)) << why;
  const std::string name = "report-\xF0\x9F\x93\x84.json";
  ASSERT_TRUE(folder.WriteAtomically(name, "whole", why)) << why;
  std::string text;
  ASSERT_EQ(folder.ReadSmallFile(name, 100, text, why), PrivateFolder::ReadResult::kRead) << why;
  EXPECT_EQ(text, "whole");
  bool found = false;
  for (const std::string& entry : folder.Names()) {
    found = found || entry == name;
  }
  EXPECT_TRUE(found) << "the name reads back as it was written";
  std::string detail;
  EXPECT_TRUE(IsPrivateToUser(deep, true, detail)) << detail;
}

}  // namespace
