// The plug-in's own files: names made from identifiers, times, private folders, atomic writes.
#include "StateFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"

namespace {

TEST(StateFilesTest, identifiersBecomeNamesThatStayInTheirFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa", "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa"},
      {"report_7.v2", "report_7.v2"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
      {".hidden", "%2Ehidden"},
      {"a b/c", "a%20b%2Fc"},
      {"100%", "100%25"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"", "%"},
  };
  for (const auto& [uuid, name] : cases) {
    EXPECT_EQ(FileNameOf(uuid), name) << uuid;
  }
}

TEST(StateFilesTest, timesAreIsoUtcAndReadBackExactly) {
  EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(IsoTime(1714564800), "2024-05-01T12:00:00Z");
  std::time_t time = 0;
  ASSERT_TRUE(ParseIsoTime("2024-05-01T12:00:00Z", time));
  EXPECT_EQ(time, 1714564800);
  for (const char* bad : {"", "2024-05-01", "2024-05-01T12:00:00", "2024-05-01T12:00:00Z ",
                          "2024-13-01T12:00:00Z", "2024-02-30T12:00:00Z", "x024-05-01T12:00:00Z"}) {
    EXPECT_FALSE(ParseIsoTime(bad, time)) << bad;
  }
}

TEST(StateFilesTest, theStateFolderFollowsXdgStateHomeElseHome) {
  {
    ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(StateFolder(), "/srv/state/QRVSysIRSendReport");
  }
  {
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

TEST(StateFilesTest, privateFoldersAreMadeWithTheirParentsAndRefusedWhenUnsafe) {
  ScopedTempDir dir;
  std::string why;
  const std::string nested = dir.Join("a/b/c");
  const int fd = OpenPrivateFolder(nested, why);
  ASSERT_GE(fd, 0) << why;
  close(fd);
  struct stat status {};
  for (const std::string& made : {dir.Join("a"), dir.Join("a/b"), nested}) {
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
  }

  const std::string shared = dir.Join("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  EXPECT_EQ(OpenPrivateFolder(shared, why), -1);
  EXPECT_EQ(why, "writable by others");

  const std::string link = dir.Join("link");
  ASSERT_EQ(symlink(nested.c_str(), link.c_str()), 0);
  EXPECT_EQ(OpenPrivateFolder(link, why), -1);
  EXPECT_EQ(why, "not a folder (a symbolic link?)");

  if (geteuid() == 0) {
    const std::string foreign = dir.Join("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 4242, 4242), 0);
    EXPECT_EQ(OpenPrivateFolder(foreign, why), -1);
    EXPECT_EQ(why, "not owned by this user");
  }
}

TEST(StateFilesTest, anAtomicWriteReplacesTheFileWholeAndLeavesNothingElse) {
  ScopedTempDir dir;
  const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::string why;
  ASSERT_TRUE(WriteFileAtomically(folder, "m.json", "first", why)) << why;
  ASSERT_TRUE(WriteFileAtomically(folder, "m.json", "second", why)) << why;
  EXPECT_EQ(ReadFile(dir.Join("m.json")), "second");
  struct stat status {};
  ASSERT_EQ(stat(dir.Join("m.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(CountEntries(dir.path()), 1u) << "no temporary file is left";
  // A folder in the way: the old state stays, nothing is left behind.
  ASSERT_EQ(mkdir(dir.Join("busy").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.Join("busy/x"), "x"));
  EXPECT_FALSE(WriteFileAtomically(folder, "busy", "new", why));
  EXPECT_EQ(ReadFile(dir.Join("busy/x")), "x");
  EXPECT_EQ(CountEntries(dir.path()), 2u);
  close(folder);
}

}  // namespace
