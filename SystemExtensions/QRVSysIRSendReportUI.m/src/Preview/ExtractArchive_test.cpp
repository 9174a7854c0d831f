#include "ExtractArchive.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>

#include "EntryNameCases.h"
#include "HostileArchives.h"
#ifdef _WIN32
#include "WindowsTestPaths.h"
#endif
#include "ScopedEnv.h"
#include "ScopedLocale.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/ZINString.h"
#include "ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

std::int32_t Extract(const std::string& archive, const std::string& target) {
  return ExtractArchive(ZINUtf8ToUtf16(archive).c_str(), ZINUtf8ToUtf16(target).c_str());
}

// The path of a name that may be longer than MAX_PATH: on Windows in its \\?\ form.
fs::path LongPath(const std::string& utf8) {
#ifdef _WIN32
  std::string literal = "\\\\?\\";
  for (const char c : utf8) {
    literal.push_back(c == '/' ? '\\' : c);
  }
  return fs::path(std::u8string(literal.begin(), literal.end()));
#else
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

// Everything below `root` that is neither a regular file nor a directory. On Windows, where
// nothing else can be made, the reparse points (links and junctions).
std::vector<std::string> SpecialEntries(const std::string& root) {
#ifdef _WIN32
  return ReparsePointsBelow(root);
#else
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(LongPath(root));
       it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      found.push_back(it->path().string());
    }
  }
  return found;
#endif
}

// The files below `root`, by their paths relative to it ('/' between folders): UTF-8 on Windows,
// the names' bytes on POSIX.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  const fs::path top(std::u8string(root.begin(), root.end()));
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_regular_file()) {
      const std::u8string relative = it->path().lexically_relative(top).generic_u8string();
      files.emplace_back(relative.begin(), relative.end());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ExtractArchiveTest : public testing::Test {
 protected:
  ExtractArchiveTest() : target_(sandbox_.Join("target")), archive_(sandbox_.Join("report.zip")) {
    fs::create_directory(target_);
  }
  ScopedTempDir sandbox_;
  std::string target_;
  std::string archive_;
};

TEST_F(ExtractArchiveTest, NullArgumentsGiveEFail) {
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive_));
  const std::u16string archive = ZINUtf8ToUtf16(archive_);
  const std::u16string target = ZINUtf8ToUtf16(target_);
  EXPECT_EQ(ExtractArchive(nullptr, target.c_str()), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(ExtractArchive(archive.c_str(), nullptr), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(kExtractFail, static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(CountEntries(target_), 0u);
}

TEST_F(ExtractArchiveTest, WritesEveryEntryWithItsFolders) {
  const std::string dump(300000, '\x5a');
  ASSERT_TRUE(ZipBuilder()
                  .File("summary.txt", "crash in main thread\n")
                  .Directory("logs/")
                  .File("logs/app/session 1.log", "line 1\nline 2\n")
                  .File("dump.bin", dump, false)
                  .WriteTo(archive_));
  ASSERT_EQ(Extract(archive_, target_), 0);
  EXPECT_EQ(ReadFile(target_ + "/summary.txt"), "crash in main thread\n");
  EXPECT_EQ(ReadFile(target_ + "/logs/app/session 1.log"), "line 1\nline 2\n");
  EXPECT_EQ(ReadFile(target_ + "/dump.bin"), dump);
}

// Every entry is written under its name in every locale, by both readers of the archive service:
// libarchive, which would convert names to the locale's character set (in the C locale, one
// beyond ASCII had no name and the extraction failed), and its own central-directory reader.
class EntryNameExtractionTest : public ExtractArchiveTest,
                                public testing::WithParamInterface<std::string> {};

TEST_P(EntryNameExtractionTest, everyEntryIsWrittenUnderItsNameWhateverTheLocale) {
  const ScopedLocale locale(GetParam());
  ASSERT_TRUE(locale.ok()) << GetParam();
  const std::vector<EntryNameCase> cases = EntryNameCases(GetParam());
  // An Info-ZIP Unicode Path field leaves the archive to libarchive; without one the service
  // reads the central directory itself.
  for (const bool unicodePaths : {true, false}) {
    SCOPED_TRACE(unicodePaths ? "read by libarchive" : "read through the central directory");
    std::vector<NamedZipEntry> entries;
    std::vector<std::string> expected;
    for (const EntryNameCase& c : cases) {
      if (unicodePaths || c.entry.unicodePath.empty()) {
        entries.push_back(c.entry);
        expected.push_back(c.name);
      }
    }
    std::sort(expected.begin(), expected.end());
    const std::string target = sandbox_.Join(unicodePaths ? "libarchive" : "directory");
    fs::create_directory(target);
    ASSERT_TRUE(WriteNamedZip(archive_, entries));
    ASSERT_EQ(Extract(archive_, target), 0);
    EXPECT_EQ(FilesBelow(target), expected);
    for (const EntryNameCase& c : cases) {
      if (unicodePaths || c.entry.unicodePath.empty()) {
        EXPECT_EQ(ReadFile(target + "/" + c.name), c.entry.content) << c.why;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, EntryNameExtractionTest, testing::ValuesIn(EntryNameLocales()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return LocaleLabel(info.param);
                         });

TEST_F(ExtractArchiveTest, EmptyArchiveIsSuccessWithNothingWritten) {
  ASSERT_TRUE(ZipBuilder().WriteTo(archive_));
  EXPECT_EQ(Extract(archive_, target_), 0);
  EXPECT_EQ(CountEntries(target_), 0u);
}

TEST_F(ExtractArchiveTest, MissingTargetIsTheExtractionsFailure) {
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive_));
  EXPECT_EQ(Extract(archive_, sandbox_.Join("no-such-dir")), QRVSysStatus::kNotFound);
  EXPECT_FALSE(PathExists(sandbox_.Join("no-such-dir")));
}

TEST_F(ExtractArchiveTest, ADirectoryAsArchiveFailsToOpen) {
  EXPECT_EQ(Extract(target_, target_), kExtractOpenFailed);
}

// Each hostile archive gives its exact status, writes nothing outside the target, creates no link
// or special file, and leaves the victim beside the target as it was.
class HostileArchiveTest : public ExtractArchiveTest,
                           public testing::WithParamInterface<HostileCase> {
 protected:
  ScopedEnv limit_{"QRVSYS_EXTRACT_LIMIT", kBombLimit};
};

TEST_P(HostileArchiveTest, FailsOrSkipsWithoutTouchingAnythingOutside) {
  const HostileCase& c = GetParam();
  const std::string victim = sandbox_.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, kVictimText));
  ASSERT_TRUE(c.make(archive_, victim));

  EXPECT_EQ(Extract(archive_, target_), c.status);

  EXPECT_EQ(ReadFile(victim), kVictimText);
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(sandbox_.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "victim.txt" && name != "report.zip" && name != "target") {
      outside.push_back(name);
    }
  }
  EXPECT_TRUE(outside.empty()) << outside.front();
  EXPECT_EQ(SpecialEntries(target_), std::vector<std::string>{});
  for (const auto& file : c.expectedFiles) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(LongPath(target_ + "/" + file)))) << file;
  }
}

TEST_F(ExtractArchiveTest, BombStopsAtTheBudget) {
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", kBombLimit);
  ASSERT_TRUE(ZipBuilder().ZeroFile("zeros.bin", 64ull << 20).WriteTo(archive_));
  EXPECT_EQ(Extract(archive_, target_), QRVSysStatus::kLimitExceeded);
  std::uintmax_t written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target_)) {
    if (entry.is_regular_file()) {
      written += entry.file_size();
    }
  }
  EXPECT_LE(written, 1048576u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileArchiveTest, testing::ValuesIn(HostileCorpus()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
