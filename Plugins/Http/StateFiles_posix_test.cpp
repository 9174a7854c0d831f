// SPDX-License-Identifier: MIT
// The state folder and the refusals of unsafe folders, as POSIX systems show them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "StateFiles.h"

namespace {

TEST(StateFilesPosixTest, theStateFolderFollowsXdgStateHomeElseHome) {
  {
    ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(StateFolder(), "/srv/state/QRVSysIRSendReport");
  }
  {
    // A relative value is passed over as if the variable were unset, so the folder cannot shift
    // with the working directory.
    ScopedEnv state("XDG_STATE_HOME", "relative/state");
    ScopedEnv home("HOME", "/home/alice");
    EXPECT_EQ(StateFolder(), "/home/alice/.local/state/QRVSysIRSendReport");
  }
  {
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/bob");
    EXPECT_EQ(StateFolder(), "/home/bob/.local/state/QRVSysIRSendReport");
  }
}

TEST(StateFilesPosixTest, unsafeFoldersAreRefused) {
  ScopedTempDir dir;
  std::string why;
  const std::string nested = dir.Join("a/b/c");
  PrivateFolder folder;
  // The same object is opened again below, so the refusals also show that an earlier success does
  // not carry over to the next path.
  ASSERT_TRUE(folder.Open(nested, why)) << why;

  const std::string shared = dir.Join("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // mkdir's mode is cut by the umask, which under 022 turns 0777 into 0755; chmod sets the write
  // bits for certain.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  EXPECT_FALSE(folder.Open(shared, why));
  EXPECT_EQ(why, "writable by others");

  const std::string link = dir.Join("link");
  // The target was accepted above, so only the link itself can cause the refusal.
  ASSERT_EQ(symlink(nested.c_str(), link.c_str()), 0);
  EXPECT_FALSE(folder.Open(link, why));
  EXPECT_EQ(why, "not a folder (a symbolic link?)");

  // Giving a folder to another user takes root, so other users skip this case.
  if (geteuid() == 0) {
    const std::string foreign = dir.Join("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 4242, 4242), 0);
    EXPECT_FALSE(folder.Open(foreign, why));
    EXPECT_EQ(why, "not owned by this user");
  }
}

}  // namespace
