/*
 * Makes real directories inside a scoped temporary one and checks which of them the POSIX rule
 * accepts, judged first by mode bits, then by the kind of entry, then by owner.
 */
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

}  // namespace
