// SPDX-License-Identifier: MIT
// Paths on Windows: the user's temporary directory, components that Windows would read as
// something else, names beyond MAX_PATH and outside the BMP, removal that never follows a link.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

QRVSysPath PathOf(const std::string& utf8) {
  QRVSysPath path;
  EXPECT_EQ(path.Set(ZINUnicodeString(utf8.c_str())), QRVSysStatus::kOk);
  return path;
}

TEST(WindowsPath, TemporaryDirectoryIsTheUsersOwnWithoutATrailingSeparator) {
  wchar_t expected[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, expected);
  ASSERT_GT(n, 3u);
  QRVSysPath temporary;
  ASSERT_EQ(QRVSysPathTemporary(temporary), QRVSysStatus::kOk);
  const std::wstring got = Wide(temporary.GetNative());
  EXPECT_EQ(got + L"\\", std::wstring(expected, n));
  EXPECT_EQ(temporary.IsDirectory(0), 1);
}

TEST(WindowsPath, ComponentsThatNameADriveStreamOrFolderAreRefused) {
  struct Case {
    const char* name;
    const char* component;
  };
  const std::vector<Case> cases = {
      {"backslash", "a\\b"},     {"slash", "a/b"}, {"drive", "C:"},   {"stream", "file.txt:evil"},
      {"drive_relative", "C:x"}, {"dot", "."},     {"dot_dot", ".."}, {"empty", ""},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRVSysPath path = PathOf(dir.path());
    EXPECT_EQ(path.Append(c.component), QRVSysStatus::kInvalidArgument);
    EXPECT_EQ(path.GetNative(), dir.path());
  }
}

TEST(WindowsPath, AppendJoinsWithABackslash) {
  QRVSysPath path = PathOf("C:\\Users");
  ASSERT_EQ(path.Append("me"), QRVSysStatus::kOk);
  EXPECT_EQ(path.GetNative(), "C:\\Users\\me");
  QRVSysPath root = PathOf("C:\\");
  ASSERT_EQ(root.Append("x"), QRVSysStatus::kOk);
  EXPECT_EQ(root.GetNative(), "C:\\x");
}

TEST(WindowsPath, NamesOutsideTheBmpAndLongerThanMaxPathWork) {
  ScopedTempDir dir;
  QRVSysPath path = PathOf(dir.path());
  // "\U0001F600" is a surrogate pair in UTF-16: two units, one character.
  const std::string component = std::string(60, 'd') + "\xF0\x9F\x98\x80";
  std::size_t units = Wide(dir.path()).size();
  while (units <= 300) {
    ASSERT_EQ(path.Append(component.c_str()), QRVSysStatus::kOk);
    ASSERT_EQ(path.MakeDir(), QRVSysStatus::kOk) << path.GetNative();
    units += 1 + Wide(component).size();
  }
  EXPECT_GT(Wide(path.GetNative()).size(), static_cast<std::size_t>(MAX_PATH));
  EXPECT_EQ(path.IsDirectory(0), 1);
  EXPECT_EQ(path.MakeDir(), QRVSysStatus::kExists);
  ZINUnicodeString text;
  ASSERT_EQ(path.GetAsString(text), QRVSysStatus::kOk);
  EXPECT_EQ(ZINUtf16ToUtf8(text.units()), path.GetNative());

  QRVSysPath top = PathOf(dir.path());
  ASSERT_EQ(top.Append(component.c_str()), QRVSysStatus::kOk);
  ASSERT_EQ(top.Remove(1), QRVSysStatus::kOk);
  EXPECT_EQ(top.IsDirectory(0), 0);
  EXPECT_EQ(CountEntries(dir.path()), 0u);
}

TEST(WindowsPath, StatusesOfMissingAndExistingPaths) {
  ScopedTempDir dir;
  QRVSysPath missing = PathOf(dir.Join("missing"));
  EXPECT_EQ(missing.Remove(0), QRVSysStatus::kNotFound);
  EXPECT_EQ(missing.IsDirectory(0), 0);
  QRVSysPath deep = PathOf(dir.Join("missing/deeper"));
  EXPECT_EQ(deep.MakeDir(), QRVSysStatus::kNotFound);
  ASSERT_TRUE(WriteFile(dir.Join("file"), "x"));
  QRVSysPath file = PathOf(dir.Join("file"));
  EXPECT_EQ(file.IsDirectory(0), 0);
  EXPECT_EQ(file.MakeDir(), QRVSysStatus::kExists);
  EXPECT_EQ(file.Remove(0), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(dir.Join("file")));
}

TEST(WindowsPath, RecursiveRemovalTakesReadOnlyFilesAndNeverFollowsALink) {
  ScopedTempDir dir;
  ScopedTempDir outside;
  ASSERT_TRUE(WriteFile(outside.Join("victim.txt"), "unmodified"));
  ASSERT_TRUE(CreateDirectoryW(Wide(dir.Join("tree")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Wide(dir.Join("tree/sub")).c_str(), nullptr));
  ASSERT_TRUE(WriteFile(dir.Join("tree/sub/locked.txt"), "x"));
  ASSERT_TRUE(
      SetFileAttributesW(Wide(dir.Join("tree/sub/locked.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
  const std::wstring link = Wide(dir.Join("tree\\outside"));
  const bool linked = CreateSymbolicLinkW(link.c_str(), Wide(outside.path()).c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY |
                                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
                      (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
  QRVSysPath tree = PathOf(dir.Join("tree"));
  ASSERT_EQ(tree.Remove(1), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(dir.Join("tree")));
  EXPECT_EQ(ReadFile(outside.Join("victim.txt")), "unmodified");
  if (!linked) {
    GTEST_SKIP() << "this system makes no directory link that shows as a reparse point (Wine 8 "
                    "makes none); the removal of a tree was checked without one";
  }
}

// A big file is emptied as it goes, through a handle of its own: one that another name shares
// keeps its data whole, and one that cannot go (held open by someone who shares no deletion)
// keeps it too, the removal failing as it always did.
TEST(WindowsPath, ABigFileIsEmptiedAsItGoesButNeverOneThatStaysOrThatAnotherNameShares) {
  ScopedTempDir dir;
  const std::string big(3 * 1024 * 1024 + 17, 'b');
  ASSERT_TRUE(CreateDirectoryW(Wide(dir.Join("tree")).c_str(), nullptr));
  ASSERT_TRUE(WriteFile(dir.Join("tree/big.bin"), big));
  ASSERT_TRUE(WriteFile(dir.Join("alone.bin"), big));
  ASSERT_TRUE(WriteFile(dir.Join("shared.bin"), big));
  ASSERT_TRUE(CreateHardLinkW(Wide(dir.Join("tree/other-name.bin")).c_str(),
                              Wide(dir.Join("shared.bin")).c_str(), nullptr));
  ASSERT_TRUE(WriteFile(dir.Join("held.bin"), big));

  EXPECT_EQ(PathOf(dir.Join("tree")).Remove(1), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(dir.Join("tree")));
  EXPECT_EQ(ReadFile(dir.Join("shared.bin")), big) << "another name's data";
  EXPECT_EQ(PathOf(dir.Join("alone.bin")).Remove(0), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(dir.Join("alone.bin")));

  HANDLE held = CreateFileW(Wide(dir.Join("held.bin")).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_LT(PathOf(dir.Join("held.bin")).Remove(0), 0);
  CloseHandle(held);
  EXPECT_EQ(ReadFile(dir.Join("held.bin")), big) << "a file that stays keeps its data";
}

}  // namespace
