// SPDX-License-Identifier: MIT
// The shared-directory check on Windows, on real folders: the user's own temporary directory, an
// access list that lets everyone in, and reparse points.
#include <gtest/gtest.h>

#include <string>

#include "ScopedTempDir.h"
#include "SharedDirectory.h"
#include "WindowsTestPaths.h"
#include "ZINFramework/QRVSysPath.h"

namespace {

TEST(IsSafeSharedDirectory, theUsersOwnTemporaryDirectoryIsSafe) {
  QRVSysPath temporary;
  ASSERT_EQ(QRVSysPathTemporary(temporary), 0);
  EXPECT_TRUE(IsSafeSharedDirectory(temporary.GetNative()));
  ScopedTempDir dir;
  EXPECT_TRUE(IsSafeSharedDirectory(dir.path()));
}

// Lists that Wine can hold: it keeps the owner's and everyone's rights as the Unix mode, and
// drops entries of other groups (those are checked on descriptors in SystemPath_win_test.cpp).
TEST(IsSafeSharedDirectory, aFolderAnyoneMayEmptyIsNotSafe) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    const wchar_t* sddl;
    bool safe;
  };
  const Case cases[] = {
      {"everyone_full_control", L"D:P(A;;FA;;;WD)", false},
      {"everyone_but_the_owner_reads", L"D:P(A;;FA;;;SY)(A;;FA;;;OW)(A;;0x1200a9;;;WD)", true},
      {"system_only", L"D:P(A;;FA;;;SY)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join(c.name);
    ASSERT_TRUE(MakeDirectoryLiteral(path));
    ASSERT_TRUE(SetAccessList(path, c.sddl));
    EXPECT_EQ(IsSafeSharedDirectory(path), c.safe);
  }
}

// Whoever may take entries from a folder above the directory can move the directory away, with
// all below it, and put theirs in its place: each folder above counts as the directory itself.
TEST(IsSafeSharedDirectory, everyFolderAboveCountsAsTheDirectoryItself) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    const wchar_t* parentSddl;
    const wchar_t* grandparentSddl;
    bool safe;
  };
  const Case cases[] = {
      {"private_parents", nullptr, nullptr, true},
      {"everyone_full_control_parent", L"D:P(A;;FA;;;WD)", nullptr, false},
      {"everyone_full_control_grandparent", nullptr, L"D:P(A;;FA;;;WD)", false},
      {"everyone_reads_parent", L"D:P(A;;FA;;;SY)(A;;FA;;;OW)(A;;0x1200a9;;;WD)", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string grandparent = dir.Join(c.name);
    const std::string parent = grandparent + "\\ww";
    const std::string sub = parent + "\\sub";
    for (const std::string& folder : {grandparent, parent, sub}) {
      ASSERT_TRUE(MakeDirectoryLiteral(folder));
    }
    if (c.parentSddl != nullptr) {
      ASSERT_TRUE(SetAccessList(parent, c.parentSddl));
    }
    if (c.grandparentSddl != nullptr) {
      ASSERT_TRUE(SetAccessList(grandparent, c.grandparentSddl));
    }
    EXPECT_EQ(IsSafeSharedDirectory(sub), c.safe);
    // The same folders named through "." and "..".
    EXPECT_EQ(IsSafeSharedDirectory(grandparent + "\\.\\ww\\..\\ww\\sub"), c.safe);
  }
}

TEST(IsSafeSharedDirectory, onlyAnExistingDirectoryThatIsNoReparsePoint) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("file"), "x"));
  EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("file")));
  EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("missing")));
  EXPECT_FALSE(IsSafeSharedDirectory(""));
  EXPECT_FALSE(IsSafeSharedDirectory(dir.path() + ":stream"));
  ASSERT_TRUE(MakeDirectoryLiteral(dir.Join("real")));
  const bool junction = MakeJunction(dir.Join("junction"), dir.Join("real"));
  const bool link = MakeSymbolicLink(dir.Join("link"), dir.Join("real"), true);
  if (!junction && !link) {
    GTEST_SKIP() << "this system makes no junction or directory link (Wine 8 sets no reparse "
                    "point); the refusal is checked where it does";
  }
  EXPECT_TRUE(IsSafeSharedDirectory(dir.Join("real")));
  if (junction) {
    EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("junction")));
  }
  if (link) {
    EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("link")));
  }
}

}  // namespace
