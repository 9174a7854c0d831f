#include "SharedDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ScopedTempDir.h"

namespace {

TEST(IsSafeSharedDirectory, onlyWhereNoOtherUserCanReplaceOurFiles) {
  struct Case {
    const char* name;
    mode_t mode;
    bool safe;
  };
  // 0770 and 0703 each open just one of the two write bits, group and other, so a check that
  // forgot either bit would fail here.
  const Case cases[] = {
      {"private", 0700, true},
      {"readable_by_all", 0755, true},
      {"world_writable_sticky", 01777, true},
      {"world_writable", 0777, false},
      {"group_writable", 0770, false},
      {"other_writable_only", 0703, false},
      {"group_writable_sticky", 01770, true},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join(c.name);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    // The umask can take bits from the mode given to mkdir, so chmod sets the exact one, sticky
    // bit included.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(IsSafeSharedDirectory(path), c.safe);
  }
}

TEST(IsSafeSharedDirectory, onlyAnExistingDirectoryOrALinkToOne) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("file"), "x"));
  EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("file")));
  EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("missing")));
  EXPECT_FALSE(IsSafeSharedDirectory(""));
  // A link to a safe directory is that directory.
  ASSERT_EQ(symlink(dir.path().c_str(), dir.Join("link").c_str()), 0);
  EXPECT_TRUE(IsSafeSharedDirectory(dir.Join("link")));
}

// Another user who may rename a folder above the directory can move it away, with all below it,
// and put a tree of theirs in its place: every folder from the root down counts.
TEST(IsSafeSharedDirectory, everyFolderAboveCountsAsTheDirectoryItself) {
  struct Case {
    const char* name;
    mode_t parentMode;
    mode_t grandparentMode;
    bool safe;
  };
  const Case cases[] = {
      {"private_parents", 0700, 0700, true},
      {"world_writable_parent", 0777, 0700, false},
      {"group_writable_parent", 0770, 0700, false},
      {"world_writable_sticky_parent", 01777, 0700, true},
      {"world_writable_grandparent", 0755, 0777, false},
      {"world_writable_sticky_grandparent", 0755, 01777, true},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string grandparent = dir.Join(c.name);
    const std::string parent = grandparent + "/ww";
    const std::string sub = parent + "/sub";
    for (const std::string& folder : {grandparent, parent, sub}) {
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    ASSERT_EQ(chmod(parent.c_str(), c.parentMode), 0);
    ASSERT_EQ(chmod(grandparent.c_str(), c.grandparentMode), 0);
    EXPECT_EQ(IsSafeSharedDirectory(sub), c.safe);
    // The same folders reached through "." and "..".
    EXPECT_EQ(IsSafeSharedDirectory(grandparent + "/./ww/../ww/sub"), c.safe);
  }
}

// A link leads where it points, and that way is checked too: a private folder under a folder
// anyone may rename is not safe because a safe link leads to it.
TEST(IsSafeSharedDirectory, aLinkCountsAsTheWayItLeads) {
  ScopedTempDir dir;
  const std::string open = dir.Join("ww");
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((open + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Join("private").c_str(), 0700), 0);
  ASSERT_EQ(symlink((open + "/sub").c_str(), dir.Join("to-open").c_str()), 0);
  ASSERT_EQ(symlink("private", dir.Join("relative").c_str()), 0);
  ASSERT_EQ(symlink("relative", dir.Join("chain").c_str()), 0);
  ASSERT_EQ(symlink("loop", dir.Join("loop").c_str()), 0);
  EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("to-open")));
  EXPECT_TRUE(IsSafeSharedDirectory(dir.Join("relative")));
  EXPECT_TRUE(IsSafeSharedDirectory(dir.Join("chain")));
  EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("loop")));
}

TEST(IsSafeSharedDirectory, aDirectoryOfAnotherUserIsNotSafe) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a directory to another user needs root";
  }
  ScopedTempDir dir;
  const std::string foreign = dir.Join("foreign");
  // 0755 passes when the owner is right, so the refusal below can only come from the owner.
  ASSERT_EQ(mkdir(foreign.c_str(), 0755), 0);
  ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
  EXPECT_FALSE(IsSafeSharedDirectory(foreign));
}

// In a sticky folder another user cannot touch our entries, but their own link there is theirs to
// point elsewhere.
TEST(IsSafeSharedDirectory, anotherUsersLinkIsNotSafe) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a link to another user needs root";
  }
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.Join("private").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.Join("private").c_str(), dir.Join("theirs").c_str()), 0);
  ASSERT_EQ(lchown(dir.Join("theirs").c_str(), 12345, 12345), 0);
  EXPECT_TRUE(IsSafeSharedDirectory(dir.Join("private")));
  EXPECT_FALSE(IsSafeSharedDirectory(dir.Join("theirs")));
}

}  // namespace
