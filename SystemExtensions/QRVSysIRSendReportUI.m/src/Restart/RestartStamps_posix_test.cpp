// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RestartStamps.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"

namespace {

class RestartStampsPosixTest : public testing::Test {
 protected:
  RestartStampsPosixTest() : state_("XDG_STATE_HOME", tmp_.Join("state")) {}
  std::string Folder() const { return tmp_.Join("state/QRVSysIRSendReport"); }
  ScopedTempDir tmp_;
  ScopedEnv state_;
};

TEST_F(RestartStampsPosixTest, aStampIsKeptInAPrivateFolderMadeWhenMissing) {
  RestartStamps stamps;
  std::string why;
  ASSERT_TRUE(stamps.Open(why)) << why;
  EXPECT_EQ(stamps.folder(), Folder());
  struct stat status {};
  ASSERT_EQ(stat(Folder().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_FALSE(stamps.Last("/opt/acme/bin/draw"));
  ASSERT_TRUE(stamps.Record("/opt/acme/bin/draw", 1700000000, why)) << why;
  EXPECT_EQ(stamps.Last("/opt/acme/bin/draw"), 1700000000);
  const std::string file = Folder() + "/" + RestartStamps::FileNameOf("/opt/acme/bin/draw");
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(file), "1700000000\n");
  stamps.Forget("/opt/acme/bin/draw");
  EXPECT_FALSE(PathExists(file));
}

// A link at a stamp's name is never followed, and a folder others may write is not used.
TEST_F(RestartStampsPosixTest, aLinkIsNeverReadAndASharedFolderIsRefused) {
  RestartStamps stamps;
  std::string why;
  ASSERT_TRUE(stamps.Open(why)) << why;
  ASSERT_TRUE(WriteFile(tmp_.Join("elsewhere"), "1700000000\n"));
  const std::string link = Folder() + "/" + RestartStamps::FileNameOf("/opt/acme/bin/draw");
  ASSERT_EQ(symlink(tmp_.Join("elsewhere").c_str(), link.c_str()), 0);
  EXPECT_FALSE(stamps.Last("/opt/acme/bin/draw"));
  // Recording replaces the link itself; what it pointed to stays as it was.
  ASSERT_TRUE(stamps.Record("/opt/acme/bin/draw", 5, why)) << why;
  EXPECT_EQ(ReadFile(tmp_.Join("elsewhere")), "1700000000\n");
  EXPECT_EQ(stamps.Last("/opt/acme/bin/draw"), 5);

  ASSERT_EQ(chmod(Folder().c_str(), 0777), 0);
  RestartStamps shared;
  EXPECT_FALSE(shared.Open(why));
  EXPECT_EQ(why, "writable by others");
  ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
}

}  // namespace
