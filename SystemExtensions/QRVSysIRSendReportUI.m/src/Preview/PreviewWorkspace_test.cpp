#include "PreviewWorkspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ExtractArchive.h"
#include "HostileArchives.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysFileRelease.h"
#include "ZINFramework/ZINString.h"
#include "ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

std::u16string U(const std::string& text) {
  return ZINUtf8ToUtf16(text);
}

std::string Utf8(const char16_t* text) {
  return ZINUtf16ToUtf8(text);
}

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

class PreviewWorkspaceTest : public testing::Test {
 protected:
  PreviewWorkspaceTest() : tmpEnv_("TMPDIR", tmp_.path()) {}
  ~PreviewWorkspaceTest() override {
    // A workspace a test left behind goes with it.
    if (slot_ != nullptr) {
      ReleasePreview(&slot_);
      delete slot_;
    }
  }
  ScopedTempDir tmp_;
  ScopedEnv tmpEnv_;
  PreviewWorkspace* slot_ = nullptr;
};

TEST_F(PreviewWorkspaceTest, CreateStoresACopyOfThePathAndTheFlag) {
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    std::u16string path = u"/some/where";
    ASSERT_EQ(CreatePreviewWorkspace(&slot_, path.c_str(), flag), 0);
    ASSERT_NE(slot_, nullptr);
    path[1] = u'X';  // the record keeps its own copy
    EXPECT_EQ(std::u16string(slot_->path), u"/some/where");
    EXPECT_EQ(slot_->removeOnRelease, flag);
    delete slot_;
    slot_ = nullptr;
  }
}

TEST_F(PreviewWorkspaceTest, CreateTakesAPathUpTo519UnitsOnly) {
  struct Case {
    const char* name;
    std::size_t units;
    std::int32_t result;
  } cases[] = {{"fits_519", 519, 0}, {"too_long_520", 520, -1}, {"too_long_2000", 2000, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path(c.units, u'p');
    PreviewWorkspace* sentinel = reinterpret_cast<PreviewWorkspace*>(&slot_);
    PreviewWorkspace* slot = sentinel;
    EXPECT_EQ(CreatePreviewWorkspace(&slot, path.c_str(), true), c.result);
    if (c.result == 0) {
      ASSERT_NE(slot, sentinel);
      EXPECT_EQ(std::u16string(slot->path), path);
      delete slot;
    } else {
      EXPECT_EQ(slot, sentinel);  // left as it was
    }
  }
}

TEST_F(PreviewWorkspaceTest, CreateRejectsNullArguments) {
  EXPECT_EQ(CreatePreviewWorkspace(nullptr, u"/x", true), -1);
  EXPECT_EQ(CreatePreviewWorkspace(&slot_, nullptr, true), -1);
  EXPECT_EQ(slot_, nullptr);
}

TEST_F(PreviewWorkspaceTest, GetPreviewPathGivesTheRecordsPath) {
  ASSERT_EQ(CreatePreviewWorkspace(&slot_, u"/p", true), 0);
  char16_t* path = nullptr;
  EXPECT_EQ(GetPreviewPath(slot_, &path), 0);
  EXPECT_EQ(path, slot_->path);

  char16_t marker[] = u"m";
  char16_t* untouched = marker;
  EXPECT_EQ(GetPreviewPath(nullptr, &untouched), 0);
  EXPECT_EQ(untouched, marker);
  EXPECT_EQ(GetPreviewPath(slot_, nullptr), -1);
}

TEST_F(PreviewWorkspaceTest, ReleaseRemovesADirectoryMadeForThePreviewWithAllItHolds) {
  const std::string dir = tmp_.Join("made");
  fs::create_directories(dir + "/logs/deep");
  WriteFile(dir + "/logs/deep/a.log", "a");
  // A link inside goes; what it points at stays.
  const std::string victim = tmp_.Join("victim.txt");
  WriteFile(victim, "unmodified");
  fs::create_symlink(victim, dir + "/link");
  fs::create_directory_symlink(tmp_.path(), dir + "/up");

  ASSERT_EQ(CreatePreviewWorkspace(&slot_, U(dir).c_str(), true), 0);
  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_FALSE(PathExists(dir));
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

TEST_F(PreviewWorkspaceTest, ReleaseLeavesTheReportsOwnDirectoryAlone) {
  const std::string dir = tmp_.Join("report-dir");
  fs::create_directory(dir);
  WriteFile(dir + "/a.log", "a");
  ASSERT_EQ(CreatePreviewWorkspace(&slot_, U(dir).c_str(), false), 0);
  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_EQ(ReadFile(dir + "/a.log"), "a");
}

TEST_F(PreviewWorkspaceTest, ReleaseFailureKeepsTheRecord) {
  EXPECT_EQ(ReleasePreview(nullptr), -1);
  EXPECT_EQ(ReleasePreview(&slot_), -1);  // holds null

  // The directory is gone already: Remove fails, and the record stays in the slot.
  const std::string dir = tmp_.Join("gone");
  ASSERT_EQ(CreatePreviewWorkspace(&slot_, U(dir).c_str(), true), 0);
  PreviewWorkspace* record = slot_;
  EXPECT_EQ(ReleasePreview(&slot_), -1);
  EXPECT_EQ(slot_, record);
  delete slot_;
  slot_ = nullptr;
}

TEST_F(PreviewWorkspaceTest, PrepareRejectsNullArguments) {
  EXPECT_EQ(PreparePreview(nullptr, u"/x.zip"), -1);
  EXPECT_EQ(PreparePreview(&slot_, nullptr), -1);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

TEST_F(PreviewWorkspaceTest, PrepareUnpacksIntoANewPrivateDirectory) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(
      ZipBuilder().File("logs/app.log", "started\n").File("info.txt", "i").WriteTo(archive));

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
  EXPECT_EQ(ReadFile(dir + "/logs/app.log"), "started\n");
  EXPECT_EQ(ReadFile(dir + "/info.txt"), "i");

  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_FALSE(PathExists(dir));
  EXPECT_TRUE(PathExists(archive));
}

TEST_F(PreviewWorkspaceTest, EachPreparationMakesADirectoryOfItsOwn) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive));
  std::vector<PreviewWorkspace*> workspaces(8, nullptr);
  for (auto& w : workspaces) {
    ASSERT_EQ(PreparePreview(&w, U(archive).c_str()), 0);
  }
  EXPECT_EQ(PreviewDirs(tmp_.path()).size(), workspaces.size());
  for (auto& w : workspaces) {
    EXPECT_EQ(ReleasePreview(&w), 0);
  }
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

TEST_F(PreviewWorkspaceTest, ADirectoryReportPathIsTakenAsItIs) {
  const std::string dir = tmp_.Join("already unpacked");
  fs::create_directory(dir);
  WriteFile(dir + "/a.log", "a");
  ASSERT_EQ(PreparePreview(&slot_, U(dir).c_str()), 0);
  EXPECT_FALSE(slot_->removeOnRelease);
  EXPECT_EQ(Utf8(slot_->path), dir);
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
  EXPECT_EQ(CountEntries(dir), 1u);
  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_EQ(ReadFile(dir + "/a.log"), "a");
}

TEST_F(PreviewWorkspaceTest, AFailedExtractionKeepsTheWorkspaceForRelease) {
  const std::string missing = tmp_.Join("missing.zip");
  EXPECT_EQ(PreparePreview(&slot_, U(missing).c_str()), kExtractOpenFailed);
  ASSERT_NE(slot_, nullptr);
  const std::string dir = Utf8(slot_->path);
  EXPECT_EQ(PreviewDirs(tmp_.path()), std::vector<std::string>{dir});
  EXPECT_EQ(CountEntries(dir), 0u);
  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_FALSE(PathExists(dir));
}

// Several workers unpack; one entry in the middle has damaged data. The extraction fails with
// every worker ended, and release takes away all that any of them wrote.
TEST_F(PreviewWorkspaceTest, AWorkerFailingMidwayLeavesAWorkspaceThatReleaseRemovesWhole) {
  const std::string archive = tmp_.Join("report.zip");
  ZipBuilder builder;
  for (int i = 0; i < 200; ++i) {
    builder.File("logs/f" + std::to_string(i) + ".log", std::string(30000, 'a' + i % 26));
  }
  ASSERT_TRUE(builder.WriteTo(archive));
  std::string bytes = ReadFile(archive);
  // The first bytes of the deflated data of one entry about half-way (after its local header's
  // name and extra fields): its stream no longer inflates to what was stored.
  const std::size_t name = bytes.find("logs/f100.log");
  ASSERT_NE(name, std::string::npos);
  ASSERT_GE(name, 30u);
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  const std::size_t data = name + u16(name - 4) + u16(name - 2);
  for (std::size_t i = data; i < data + 4; ++i) {
    bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
  }
  ASSERT_TRUE(WriteFile(archive, bytes));

  ScopedEnv workers("QRVSYS_EXTRACT_WORKERS", "4");
  EXPECT_EQ(PreparePreview(&slot_, U(archive).c_str()), QRVSysStatus::kBadArchive);
  ASSERT_NE(slot_, nullptr);
  const std::string dir = Utf8(slot_->path);
  EXPECT_EQ(ReadFile(dir + "/logs/f99.log"), std::string(30000, 'a' + 99 % 26));
  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_FALSE(PathExists(dir));
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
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
      EXPECT_EQ(CountEntries(PreviewDirs(tmp)[0]), 0u);  // nothing unpacked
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
