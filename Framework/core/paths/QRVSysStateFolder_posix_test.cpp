// SPDX-License-Identifier: MIT
// The state folder, and the making and refusals of private folders, as POSIX systems show them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysStateFolder.h"

namespace {

TEST(QRVSysStateFolderPosixTest, theStateFolderFollowsXdgStateHomeElseHome) {
  {
    ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(QRVSysStateFolder(), "/srv/state/QRVSysIRSendReport");
  }
  {
    ScopedEnv state("XDG_STATE_HOME", "relative/state");
    ScopedEnv home("HOME", "/home/alice");
    EXPECT_EQ(QRVSysStateFolder(), "/home/alice/.local/state/QRVSysIRSendReport");
  }
  {
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/bob");
    EXPECT_EQ(QRVSysStateFolder(), "/home/bob/.local/state/QRVSysIRSendReport");
  }
}

TEST(QRVSysStateFolderPosixTest, onlyAFolderFromTheRootIsAbsolute) {
  const std::pair<const char*, bool> cases[] = {
      {"/", true}, {"/var/lib/state", true}, {"state", false}, {"./state", false}, {"", false}};
  for (const auto& [folder, absolute] : cases) {
    EXPECT_EQ(QRVSysIsAbsoluteFolder(folder), absolute) << folder;
  }
}

// Opens `path` as a private folder; the descriptor is closed again.
bool Open(const std::string& path, std::string& why) {
  std::intptr_t folder = -1;
  const bool opened = QRVSysOpenPrivateFolder(path, folder, why);
  const QRVSysFileDescriptor owned(static_cast<int>(folder));
  EXPECT_EQ(opened, owned.valid()) << path;
  return opened;
}

TEST(QRVSysStateFolderPosixTest, aPrivateFolderIsMadeWithItsParentsAndKeptOpen) {
  ScopedTempDir dir;
  std::string why;
  const std::string nested = dir.Join("a/b/c");
  std::intptr_t folder = -1;
  ASSERT_TRUE(QRVSysOpenPrivateFolder(nested, folder, why)) << why;
  const QRVSysFileDescriptor owned(static_cast<int>(folder));
  struct stat held {};
  ASSERT_EQ(fstat(owned.get(), &held), 0);
  EXPECT_TRUE(S_ISDIR(held.st_mode));
  for (const std::string& made : {dir.Join("a"), dir.Join("a/b"), nested}) {
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
  }
  // One that is there already is taken as it is.
  EXPECT_TRUE(Open(nested, why)) << why;
  EXPECT_FALSE(Open("relative/state", why));
  EXPECT_EQ(why, "no absolute folder");
}

TEST(QRVSysStateFolderPosixTest, unsafeFoldersAreRefused) {
  ScopedTempDir dir;
  std::string why;
  const std::string nested = dir.Join("a/b/c");
  ASSERT_TRUE(Open(nested, why)) << why;

  const std::string shared = dir.Join("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  EXPECT_FALSE(Open(shared, why));
  EXPECT_EQ(why, "writable by others");

  const std::string link = dir.Join("link");
  ASSERT_EQ(symlink(nested.c_str(), link.c_str()), 0);
  EXPECT_FALSE(Open(link, why));
  EXPECT_EQ(why, "not a folder (a symbolic link?)");

  if (geteuid() == 0) {
    const std::string foreign = dir.Join("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 4242, 4242), 0);
    EXPECT_FALSE(Open(foreign, why));
    EXPECT_EQ(why, "not owned by this user");
  }
}

}  // namespace
