// SPDX-License-Identifier: MIT
// The archive service's own reader on Windows (ISA-L, workers, the output blocks handed to a
// writing thread): on the hostile corpus and the directory-heavy archives it ends exactly as
// libarchive's reading always did, files byte for byte, whichever way the data is written; and it
// holds every entry to its central record.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DirectoryHeavyArchives.h"
#include "HostileArchives.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "WindowsTestPaths.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/QRVSysZipFile.h"
#include "ZipBuilder.h"

namespace {

// Which reader reads, with how many workers, and from which size on an entry's blocks go to a
// writing thread.
struct Reading {
  const char* name;
  const char* libarchive;  // QRVSYS_EXTRACT_LIBARCHIVE
  int workers;
  const char* overlapFrom;  // QRVSYS_EXTRACT_OVERLAP_FROM
};

// libarchive first: the reading every other is held to.
constexpr Reading kReadings[] = {{"libarchive", "1", 1, "18446744073709551615"},
                                 {"own_reader_one_thread", "0", 1, "18446744073709551615"},
                                 {"own_reader_one_thread_handing_over", "0", 1, "0"},
                                 {"own_reader_four_workers_handing_over", "0", 4, "0"}};

// What an extraction left below `dir` (in the \\?\ form, so that any depth is read): each path
// with its type and, for a file, its bytes.
void Snapshot(const std::string& dir, const std::string& prefix,
              std::map<std::string, std::string>& tree) {
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW((LiteralPath(dir) + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    const std::string name = NarrowOf(found.cFileName);
    if (name == "." || name == "..") {
      continue;
    }
    const std::string path = prefix + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      tree[path] = "other";
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      tree[path] = "folder";
      Snapshot(dir + "\\" + name, path + "/", tree);
    } else {
      tree[path] = "file:" + ReadLiteral(dir + "\\" + name);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

class WindowsOwnReader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteFile(victim_, kVictimText)); }

  // Extracts `archive` into a fresh target the way `reading` says; false when the archive does
  // not open (nothing to compare then).
  bool Extract(const std::string& archive, const Reading& reading, std::int32_t& status) {
    ScopedEnv reader("QRVSYS_EXTRACT_LIBARCHIVE", reading.libarchive);
    ScopedEnv workers("QRVSYS_EXTRACT_WORKERS", std::to_string(reading.workers));
    ScopedEnv overlap("QRVSYS_EXTRACT_OVERLAP_FROM", reading.overlapFrom);
    target_ = sandbox_.Join("target" + std::to_string(++runs_));
    EXPECT_TRUE(MakeDirectoryLiteral(target_));
    QRVSysPath archivePath;
    QRVSysPath targetPath;
    EXPECT_EQ(archivePath.Set(ZINUnicodeString(archive.c_str())), QRVSysStatus::kOk);
    EXPECT_EQ(targetPath.Set(ZINUnicodeString(target_.c_str())), QRVSysStatus::kOk);
    QRVSysZipFile file;
    if (file.Open(archivePath, 3, 0) != QRVSysStatus::kOk) {
      return false;
    }
    status = file.Extract(targetPath, 1, 0);
    EXPECT_EQ(file.Close(0), QRVSysStatus::kOk);
    return true;
  }

  // Every reading of `archive` ends as libarchive's: the same status; where one thread wrote, the
  // very same files, byte for byte; with workers, the same files when nothing failed.
  void ExpectWhatLibarchiveLeaves(const std::string& archive) {
    std::int32_t expected = 0;
    std::map<std::string, std::string> reference;
    for (const Reading& reading : kReadings) {
      SCOPED_TRACE(reading.name);
      std::int32_t status = 0;
      if (!Extract(archive, reading, status)) {
        EXPECT_EQ(&reading, &kReadings[0]) << "opened by libarchive only";
        return;
      }
      std::map<std::string, std::string> tree;
      Snapshot(target_, "", tree);
      EXPECT_EQ(ReadFile(victim_), kVictimText);
      if (&reading == &kReadings[0]) {
        expected = status;
        reference = tree;
        continue;
      }
      EXPECT_EQ(status, expected);
      if (reading.workers == 1 || status == QRVSysStatus::kOk) {
        EXPECT_TRUE(tree == reference) << "not the files libarchive's reading leaves";
      }
    }
  }

  ScopedTempDir sandbox_;
  std::string victim_ = sandbox_.Join("victim.txt");
  std::string target_;
  int runs_ = 0;
};

TEST_F(WindowsOwnReader, EndsAsLibarchiveOnTheHostileCorpus) {
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", kBombLimit);
  for (const HostileCase& c : HostileCorpus()) {
    SCOPED_TRACE(c.name);
    const std::string archive = sandbox_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(c.make(archive, victim_));
    ExpectWhatLibarchiveLeaves(archive);
  }
}

TEST_F(WindowsOwnReader, EndsAsLibarchiveOnDirectoryHeavyArchives) {
  for (const auto& [name, zip] : DirectoryHeavySeeds()) {
    SCOPED_TRACE(name);
    const std::string archive = sandbox_.Join(name);
    ASSERT_TRUE(zip.WriteTo(archive));
    ExpectWhatLibarchiveLeaves(archive);
  }
}

// Many files of every size, stored and deflated, one large enough to be written on a thread of
// its own, names outside ASCII among them: the same bytes from both readers.
TEST_F(WindowsOwnReader, WritesEveryFileAsLibarchiveDoes) {
  ZipBuilder zip;
  std::string text;
  for (int i = 0; text.size() < (6u << 20); ++i) {
    text += "line " + std::to_string(i) + " of a log that compresses well\n";
  }
  zip.File("memory.dmp", text);
  for (int i = 0; i < 200; ++i) {
    zip.File("logs/s" + std::to_string(i % 7) + "/f\xC3\xA9" + std::to_string(i) + ".log",
             text.substr(0, static_cast<std::size_t>(i) * 97), i % 3 != 0);
  }
  const std::string archive = sandbox_.Join("report.zip");
  ASSERT_TRUE(zip.WriteTo(archive));
  ExpectWhatLibarchiveLeaves(archive);
}

// Sets the size the central record of `name` announces; its local header records none.
bool AnnounceSize(std::string& z, const std::string& name, std::uint32_t size) {
  for (std::size_t at = z.find("PK\x01\x02"); at != std::string::npos;
       at = z.find("PK\x01\x02", at + 4)) {
    const std::size_t length = static_cast<unsigned char>(z[at + 28]) |
                               static_cast<std::size_t>(static_cast<unsigned char>(z[at + 29]))
                                   << 8;
    if (z.compare(at + 46, length, name) == 0) {
      for (int i = 0; i < 4; ++i) {
        z[at + 24 + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
      }
      return true;
    }
  }
  return false;
}

// The own reader holds an entry to its record: past the size it announces nothing is written.
TEST_F(WindowsOwnReader, NothingPastTheAnnouncedSizeIsWritten) {
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) {
    text += "line " + std::to_string(i) + "\n";
  }
  const std::string archive = sandbox_.Join("longer.zip");
  ASSERT_TRUE(ZipBuilder().File("d.txt", text).WriteTo(archive));
  std::string bytes = ReadFile(archive);
  ASSERT_TRUE(AnnounceSize(bytes, "d.txt", 1000));
  ASSERT_TRUE(WriteFile(archive, bytes));
  for (const Reading& reading : {kReadings[1], kReadings[3]}) {
    SCOPED_TRACE(reading.name);
    std::int32_t status = 0;
    ASSERT_TRUE(Extract(archive, reading, status));
    EXPECT_EQ(status, QRVSysStatus::kBadArchive);
    EXPECT_LE(ReadLiteral(target_ + "\\d.txt").size(), 1000u);
  }
}

}  // namespace
