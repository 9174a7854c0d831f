// SPDX-License-Identifier: MIT
// The plug-in's own files: names made from identifiers, times, private folders, atomic writes.
#include "StateFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "HttpConfigFile.h"
#include "PluginFiles.h"
#include "PrivateFileCheck.h"
#include "ScopedTempDir.h"

namespace {

TEST(StateFilesTest, identifiersBecomeNamesThatStayInTheirFolder) {
  // Only a leading dot is escaped, which keeps "report_7.v2" readable while "../../etc/passwd"
  // starts with "%2E." and holds no separator. A percent sign becomes "%25", so the bare "%" made
  // from an empty identifier does not clash with it. Bytes outside ASCII are escaped one by one.
  const std::pair<std::string, std::string> cases[] = {
      {"3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa", "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa"},
      {"report_7.v2", "report_7.v2"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
      {"..\\..\\boot.ini", "%2E.%5C..%5Cboot.ini"},
      {"C:stream", "C%3Astream"},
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
  // In turn: nothing, no time of day, no zone, a trailing space, a thirteenth month, a day
  // February lacks, and a letter among the digits.
  for (const char* bad : {"", "2024-05-01", "2024-05-01T12:00:00", "2024-05-01T12:00:00Z ",
                          "2024-13-01T12:00:00Z", "2024-02-30T12:00:00Z", "x024-05-01T12:00:00Z"}) {
    EXPECT_FALSE(ParseIsoTime(bad, time)) << bad;
  }
}

TEST(StateFilesTest, privateFoldersAreMadeWithTheirParents) {
  ScopedTempDir dir;
  std::string why;
  const std::string nested = dir.Join("a/b/c");
  PrivateFolder folder;
  ASSERT_TRUE(folder.Open(nested, why)) << why;
  // The levels above the last are checked too, since one Open made all three.
  for (const std::string& made : {dir.Join("a"), dir.Join("a/b"), nested}) {
    std::string detail;
    EXPECT_TRUE(IsPrivateToUser(made, true, detail)) << made << ": " << detail;
  }
  PrivateFolder relative;
  EXPECT_FALSE(relative.Open("relative/state", why));
  EXPECT_EQ(why, "no absolute folder");
}

TEST(StateFilesTest, anAtomicWriteReplacesTheFileWholeAndLeavesNothingElse) {
  ScopedTempDir dir;
  PrivateFolder folder;
  std::string why;
  ASSERT_TRUE(folder.Open(dir.path(), why)) << why;
  ASSERT_TRUE(folder.WriteAtomically("m.json", "first", why)) << why;
  ASSERT_TRUE(folder.WriteAtomically("m.json", "second", why)) << why;
  EXPECT_EQ(ReadFile(dir.Join("m.json")), "second");
  std::string detail;
  EXPECT_TRUE(IsPrivateToUser(dir.Join("m.json"), false, detail)) << detail;
  EXPECT_EQ(CountEntries(dir.path()), 1u) << "no temporary file is left";
  // A folder in the way: the old state stays, nothing is left behind.
  PrivateFolder busy;
  ASSERT_TRUE(busy.Open(dir.Join("busy"), why)) << why;
  ASSERT_TRUE(WriteFile(dir.Join("busy/x"), "x"));
  // Let go before the write: on Windows the held handle would itself block a replacement, and the
  // refusal has to come from the folder being there.
  busy.Close();
  EXPECT_FALSE(folder.WriteAtomically("busy", "new", why));
  EXPECT_EQ(ReadFile(dir.Join("busy/x")), "x");
  // "m.json" and "busy" remain, so the failed write has removed its temporary file.
  EXPECT_EQ(CountEntries(dir.path()), 2u);
}

// A file that others may change or that has a second name is refused on what was opened, before a
// byte of it is read; the file it shares its bytes with is left as it was.
TEST(StateFilesTest, onlyPrivateFilesAreReadOrOpened) {
  ScopedTempDir dir;
  ScopedTempDir outside;
  PrivateFolder folder;
  std::string why;
  ASSERT_TRUE(folder.Open(dir.Join("private"), why)) << why;
  const std::string victim = outside.Join("victim");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  ASSERT_TRUE(folder.WriteAtomically("shared", "text", why)) << why;
  ASSERT_TRUE(LetEveryoneWrite(dir.Join("private/shared"), false));
  ASSERT_TRUE(MakeHardLink(victim, dir.Join("private/linked")));
  ASSERT_TRUE(folder.WriteAtomically("own", "text", why)) << why;
  struct Case {
    const char* name;
    PrivateFolder::ReadResult result;
    const char* why;
  };
  const Case cases[] = {
      {"own", PrivateFolder::ReadResult::kRead, ""},
      {"shared", PrivateFolder::ReadResult::kRefused, "is writable by others"},
      {"linked", PrivateFolder::ReadResult::kRefused, "has 2 links"},
      {"missing", PrivateFolder::ReadResult::kMissing, "is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    why.clear();
    EXPECT_EQ(folder.ReadSmallFile(c.name, 100, text, why), c.result);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(text, c.result == PrivateFolder::ReadResult::kRead ? "text" : "");
    long long size = 0;
    why.clear();
    const int fd = folder.OpenPrivateFile(c.name, size, why);
    EXPECT_EQ(fd >= 0, c.result == PrivateFolder::ReadResult::kRead);
    EXPECT_EQ(why, c.why);
    CloseFile(fd);
    FileStatus status;
    if (folder.Status(c.name, status, why)) {
      EXPECT_EQ(PrivateFileProblem(status), c.why);
    }
  }
  FileLock lock;
  std::uint64_t volume = 0, index = 0;
  EXPECT_EQ(folder.Lock("linked", lock, volume, index, false), PrivateFolder::LockResult::kFailed);
  EXPECT_EQ(folder.Lock("absent", lock, volume, index, false), PrivateFolder::LockResult::kMissing);
  EXPECT_FALSE(folder.Exists("absent")) << "not made";
  EXPECT_EQ(ReadFile(victim), "unmodified");
}

// A lock is the process's own until it lets go; the system gives it up when the file's handle
// goes.
TEST(StateFilesTest, aLockedFileCannotBeLockedAgainUntilReleased) {
  ScopedTempDir dir;
  PrivateFolder folder;
  std::string why;
  ASSERT_TRUE(folder.Open(dir.path(), why)) << why;
  FileLock first;
  FileLock second;
  std::uint64_t volume = 0, index = 0, volume2 = 0, index2 = 0;
  ASSERT_EQ(folder.Lock("lock", first, volume, index), PrivateFolder::LockResult::kLocked);
  EXPECT_TRUE(first.held());
  // A second handle in the same process conflicts as another process's would, which is what makes
  // the lock testable here.
  EXPECT_EQ(folder.Lock("lock", second, volume2, index2), PrivateFolder::LockResult::kBusy);
  EXPECT_FALSE(second.held());
  first.Release();
  ASSERT_EQ(folder.Lock("lock", second, volume2, index2), PrivateFolder::LockResult::kLocked);
  // Equal volume and index show that the second lock took the same file and not a fresh one under
  // the old name.
  EXPECT_EQ(volume2, volume);
  EXPECT_EQ(index2, index);
  FileStatus status;
  ASSERT_TRUE(folder.Status("lock", status, why)) << why;
  EXPECT_EQ(status.kind, FileStatus::Kind::kRegular);
  EXPECT_TRUE(status.own);
  EXPECT_EQ(status.index, index);
}

}  // namespace
