#include "PreviewWorkspace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ExtractArchive.h"
#include "HostileArchives.h"
#include "PreviewMark.h"
#include "PreviewWorkspaceTestFixture.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/ZINString.h"
#include "ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

TEST_F(PreviewWorkspaceTest, CreateStoresACopyOfThePathAndTheFlag) {
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    std::u16string path = u"/some/where";
    ASSERT_EQ(CreatePreviewWorkspace(&slot_, path.c_str(), flag), 0);
    ASSERT_NE(slot_, nullptr);
    path[1] = u'X';  // the record keeps its own copy
    EXPECT_EQ(std::u16string(slot_->path), u"/some/where");
    EXPECT_EQ(slot_->removeOnRelease, flag);
    // Deleted directly, not released: with the flag true a release would try to remove
    // /some/where, which this test never made.
    delete slot_;
    slot_ = nullptr;
  }
}

// The limit counts UTF-16 units without the terminator: 519 units and the terminator make 520,
// while a path of 520 units would need 521. A path that is too long is refused, not cut short.
TEST_F(PreviewWorkspaceTest, CreateTakesAPathUpTo519UnitsOnly) {
  struct Case {
    const char* name;
    std::size_t units;
    std::int32_t result;
  } cases[] = {{"fits_519", 519, 0}, {"too_long_520", 520, -1}, {"too_long_2000", 2000, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path(c.units, u'p');
    // A non-null value that is compared but never dereferenced. Starting from null would hide a
    // failing call that clears the slot.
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
  // Compares pointers, not text: the caller gets the record's own storage, so the path must not be
  // used once the record is deleted or released.
  EXPECT_EQ(path, slot_->path);

  char16_t marker[] = u"m";
  char16_t* untouched = marker;
  // A null record counts as success yet writes nothing, so a result of 0 alone does not prove that
  // the path was set. A null output pointer is the error.
  EXPECT_EQ(GetPreviewPath(nullptr, &untouched), 0);
  EXPECT_EQ(untouched, marker);
  EXPECT_EQ(GetPreviewPath(slot_, nullptr), -1);
}

TEST_F(PreviewWorkspaceTest, ReleaseRemovesADirectoryMadeForThePreviewWithAllItHolds) {
  const std::string dir = MakeFilledDirectory();
  WriteFile(dir + "/b.txt", "b");
  // A sibling of the workspace, there to show that the removal stays inside the directory named by
  // the record.
  const std::string beside = tmp_.Join("beside.txt");
  WriteFile(beside, "unmodified");

  ASSERT_EQ(CreatePreviewWorkspace(&slot_, U(dir).c_str(), true), 0);
  ExpectReleaseRemoves(dir);
  EXPECT_EQ(ReadFile(beside), "unmodified");
}

TEST_F(PreviewWorkspaceTest, PrepareUnpacksIntoANewDirectoryOfTheTemporaryDirectory) {
  const std::string archive = WriteTwoFileReport();

  ASSERT_EQ(PreparePreview(&slot_, U(archive).c_str()), 0);
  ASSERT_NE(slot_, nullptr);
  EXPECT_TRUE(slot_->removeOnRelease);
  const std::string dir = Utf8(slot_->path);
  const std::string prefix = tmp_.path() + kPreviewSeparator;
  // Must hold before the next check, which takes the rest of the string from prefix.size() on and
  // would throw if the path were shorter than that.
  ASSERT_EQ(dir.substr(0, prefix.size()), prefix) << dir;
  EXPECT_TRUE(std::regex_match(dir.substr(prefix.size()), std::regex("apprp_[A-Za-z0-9]{6}")))
      << dir;
  // symlink_status does not follow links, so a symbolic link to a directory would fail here.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir)));
  ExpectTwoFileReportIn(dir);

  ExpectReleaseRemoves(dir);
  EXPECT_TRUE(PathExists(archive));
}

TEST_F(PreviewWorkspaceTest, ReleaseLeavesTheReportsOwnDirectoryAlone) {
  const std::string dir = tmp_.Join("report-dir");
  fs::create_directory(dir);
  WriteFile(dir + "/a.log", "a");
  // With the flag false the release frees the slot but deletes nothing on disk, which is what
  // protects a directory that belongs to the report.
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
  // A failed release leaves both the slot and the record as they were, so the caller still owns
  // the record. Here a retry would fail again, hence the plain delete.
  EXPECT_EQ(ReleasePreview(&slot_), -1);
  EXPECT_EQ(slot_, record);
  delete slot_;
  slot_ = nullptr;
}

TEST_F(PreviewWorkspaceTest, PrepareRejectsNullArguments) {
  EXPECT_EQ(PreparePreview(nullptr, u"/x.zip"), -1);
  EXPECT_EQ(PreparePreview(&slot_, nullptr), -1);
  EXPECT_EQ(slot_, nullptr);
  // Null arguments are refused before anything is created on disk.
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

TEST_F(PreviewWorkspaceTest, EachPreparationMakesADirectoryOfItsOwn) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive));
  std::vector<PreviewWorkspace*> workspaces(8, nullptr);
  // Taken by reference so that each result lands in the vector; the second loop needs the same
  // slots to release them. All eight workspaces exist at once, so a reused name would show up as a
  // smaller directory count.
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
  // A false flag is what keeps the later release from deleting the user's own folder.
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
  EXPECT_EQ(CountUnpacked(dir), 0u);
  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_FALSE(PathExists(dir));
}

// Several workers unpack; one entry in the middle has damaged data. The extraction fails with
// every worker ended, and release takes away all that any of them wrote.
TEST_F(PreviewWorkspaceTest, AWorkerFailingMidwayLeavesAWorkspaceThatReleaseRemovesWhole) {
  const std::string archive = tmp_.Join("report.zip");
  ZipBuilder builder;
  for (int i = 0; i < 200; ++i) {
    // The letter cycles with the index, so an entry's content tells which one it is: f99 holds 'v'
    // (99 % 26 = 21) and f100 holds 'w' (22).
    builder.File("logs/f" + std::to_string(i) + ".log", std::string(30000, 'a' + i % 26));
  }
  ASSERT_TRUE(builder.WriteTo(archive));
  std::string bytes = ReadFile(archive);
  // The first bytes of the deflated data of one entry about half-way (after its local header's
  // name and extra fields): its stream no longer inflates to what was stored.
  const std::size_t name = bytes.find("logs/f100.log");
  ASSERT_NE(name, std::string::npos);
  // A local header has 30 fixed bytes before the name; the reads at name - 4 and name - 2 below
  // rely on them.
  ASSERT_GE(name, 30u);
  // Reads a little-endian 16-bit field. The casts to unsigned char keep a byte of 0x80 or more
  // from being sign-extended into the upper bits.
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  // The name length is at offset 26 of the header and the extra length at 28, that is 4 and 2
  // bytes before the name. For "logs/f100.log" the first is 13, so without extra fields the data
  // starts at name + 13.
  const std::size_t data = name + u16(name - 4) + u16(name - 2);
  for (std::size_t i = data; i < data + 4; ++i) {
    // XOR with a non-zero value is certain to change each byte, whatever it was.
    bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
  }
  ASSERT_TRUE(WriteFile(archive, bytes));

  ScopedEnv workers("QRVSYS_EXTRACT_WORKERS", "4");
  EXPECT_EQ(PreparePreview(&slot_, U(archive).c_str()), QRVSysStatus::kBadArchive);
  ASSERT_NE(slot_, nullptr);
  const std::string dir = Utf8(slot_->path);
  // The entry just before the damaged one is complete on disk, so the failed run did leave files
  // behind for the release to remove.
  EXPECT_EQ(ReadFile(dir + "/logs/f99.log"), std::string(30000, 'a' + 99 % 26));
  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_FALSE(PathExists(dir));
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

// Another dialog looks for abandoned previews while this one removes its own: the look finds the
// mark locked, or no mark at all, however far the removal has come, and takes nothing. Half the
// names come before the mark's in a listing sorted by name, half after.
TEST_F(PreviewWorkspaceTest, ALookForAbandonedPreviewsDuringTheReleaseTakesNothing) {
  const std::string archive = tmp_.Join("report.zip");
  ZipBuilder builder;
  for (int i = 0; i < 300; ++i) {
    builder.File("!early" + std::to_string(i) + ".log", "x");
    builder.File("late" + std::to_string(i) + ".log", "x");
  }
  ASSERT_TRUE(builder.WriteTo(archive));
  ASSERT_EQ(PreparePreview(&slot_, U(archive).c_str()), 0);
  const std::string dir = Utf8(slot_->path);

  std::atomic<bool> released{false};
  std::int32_t result = 1;
  std::thread release([&] {
    result = ReleasePreview(&slot_);
    released.store(true);
  });
  std::vector<std::string> taken;
  int looks = 0;
  do {
    for (const std::string& name : RemoveAbandonedPreviews(tmp_.path())) {
      taken.push_back(name);
    }
    ++looks;
  } while (!released.load());
  release.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_TRUE(taken.empty()) << taken.size() << " taken in " << looks << " looks";
  EXPECT_FALSE(PathExists(dir));
}

}  // namespace
