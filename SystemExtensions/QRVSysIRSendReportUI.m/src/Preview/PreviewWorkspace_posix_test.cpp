// SPDX-License-Identifier: MIT
// The preview workspace on POSIX: private modes, links inside the workspace, big files freed by
// the framework's worker, path limits and an unwritable temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ExtractArchive.h"
#include "HostileArchives.h"
#include "PreviewWorkspace.h"
#include "PreviewWorkspaceTestFixture.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysFileRelease.h"
#include "ZINFramework/ZINString.h"
#include "ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// A directory whose path has exactly `length` bytes (ASCII), made below `base`.
std::string DirectoryOfLength(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const std::size_t room = length - path.size() - 1;  // less the separator
    // Keep every component short enough, and never leave a remainder of 0.
    std::size_t part = std::min<std::size_t>(room, 200);
    if (room > 200 && room - part < 2) {
      part -= 2;
    }
    path += "/" + std::string(part, 'd');
    fs::create_directory(path);
  }
  return path;
}

TEST_F(PreviewWorkspaceTest, ReleaseRemovesLinksInsideButNeverWhatTheyPointTo) {
  const std::string dir = MakeFilledDirectory();
  // A link inside goes; what it points at stays.
  const std::string victim = tmp_.Join("victim.txt");
  WriteFile(victim, "unmodified");
  fs::create_symlink(victim, dir + "/link");
  fs::create_directory_symlink(tmp_.path(), dir + "/up");

  ASSERT_EQ(CreatePreviewWorkspace(&slot_, U(dir).c_str(), true), 0);
  ExpectReleaseRemoves(dir);
  EXPECT_EQ(ReadFile(victim), "unmodified");
}

// The dialog releases the workspace on the interface thread: the directory is gone when release
// returns, and the freeing of the big files' data is left to the framework's worker.
TEST_F(PreviewWorkspaceTest, ReleaseLeavesFreeingBigUnpackedFilesToTheWorker) {
  const std::string dir = tmp_.Join("made");
  fs::create_directories(dir + "/dumps");
  const std::string big(static_cast<std::size_t>(kQRVSysDeferredReleaseMinBytes), 'd');
  WriteFile(dir + "/dumps/core.dmp", big);
  WriteFile(dir + "/memory.bin", big);
  WriteFile(dir + "/small.log", "a");
  ASSERT_EQ(CreatePreviewWorkspace(&slot_, U(dir).c_str(), true), 0);
  ASSERT_TRUE(QRVSysWaitForReleases(10000));
  {
    QRVSysReleasePause pause;
    EXPECT_EQ(ReleasePreview(&slot_), 0);
    EXPECT_FALSE(PathExists(dir));
    EXPECT_EQ(QRVSysHeldReleases(), 2u);
  }
  EXPECT_TRUE(QRVSysWaitForReleases(10000));
}

TEST_F(PreviewWorkspaceTest, PrepareUnpacksIntoANewPrivateDirectory) {
  const std::string archive = WriteTwoFileReport();

  ASSERT_EQ(PreparePreview(&slot_, U(archive).c_str()), 0);
  ASSERT_NE(slot_, nullptr);
  EXPECT_TRUE(slot_->removeOnRelease);
  const std::string dir = Utf8(slot_->path);
  EXPECT_TRUE(std::regex_match(dir, std::regex(tmp_.path() + "/apprp_[A-Za-z0-9]{6}"))) << dir;
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  ExpectTwoFileReportIn(dir);

  ExpectReleaseRemoves(dir);
  EXPECT_TRUE(PathExists(archive));
}

// The full path "<temporary>/apprp_XXXXXX" must stay below 512 units. A directory made before
// the length check stays where it is.
TEST_F(PreviewWorkspaceTest, AFullPathOf512UnitsOrMoreGivesNoWorkspace) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive));
  const std::size_t suffix = std::string("/apprp_XXXXXX").size();
  struct Case {
    const char* name;
    std::size_t fullLength;
    bool prepared;
  } cases[] = {{"full_511", 511, true}, {"full_512", 512, false}, {"full_600", 600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir base;
    const std::string tmp = DirectoryOfLength(base.path(), c.fullLength - suffix);
    ASSERT_EQ(tmp.size() + suffix, c.fullLength);
    ScopedEnv tmpEnv("TMPDIR", tmp);
    PreviewWorkspace* slot = nullptr;
    const std::int32_t result = PreparePreview(&slot, U(archive).c_str());
    EXPECT_EQ(PreviewDirs(tmp).size(), 1u);
    if (c.prepared) {
      EXPECT_EQ(result, 0);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(Utf8(slot->path).size(), c.fullLength);
      EXPECT_EQ(ReadFile(Utf8(slot->path) + "/a.txt"), "a");
      EXPECT_EQ(ReleasePreview(&slot), 0);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(slot, nullptr);
      EXPECT_EQ(CountUnpacked(PreviewDirs(tmp)[0]), 0u);  // nothing unpacked
    }
  }
}

TEST_F(PreviewWorkspaceTest, AnUnwritableTemporaryDirectoryGivesNoWorkspace) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser";
  }
  const std::string locked = tmp_.Join("locked");
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  ScopedEnv tmpEnv("TMPDIR", locked);
  EXPECT_EQ(PreparePreview(&slot_, U(tmp_.Join("report.zip")).c_str()), -1);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_EQ(CountEntries(locked), 0u);
}

}  // namespace
