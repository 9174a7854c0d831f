// SPDX-License-Identifier: MIT
// Extraction on Windows: the names Windows reads as something else (drives, devices, streams,
// names it would shorten) fail the extraction and leave the victim untouched; ordinary names,
// names outside the BMP and paths beyond MAX_PATH are written as stored; the byte budget is
// spent as everywhere, by the entries and the folders they imply as well as by their data.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QRVSysZipBoundCases.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "WindowsTestPaths.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/QRVSysZipFile.h"
#include "ZipBuilder.h"

namespace {

class WindowsZip : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = sandbox_.Join("target");
    victim_ = sandbox_.Join("victim.txt");
    ASSERT_TRUE(CreateDirectoryW(WideOf(target_).c_str(), nullptr));
    ASSERT_TRUE(WriteFile(victim_, "unmodified"));
  }

  std::int32_t Extract(const ZipBuilder& zip, int options = 1) {
    const std::string archive = sandbox_.Join("a.zip");
    DeleteFileW(WideOf(archive).c_str());
    EXPECT_TRUE(zip.WriteTo(archive));
    QRVSysPath archivePath;
    QRVSysPath targetPath;
    EXPECT_EQ(archivePath.Set(ZINUnicodeString(archive.c_str())), QRVSysStatus::kOk);
    EXPECT_EQ(targetPath.Set(ZINUnicodeString(target_.c_str())), QRVSysStatus::kOk);
    QRVSysZipFile file;
    const std::int32_t opened = file.Open(archivePath, 3, 0);
    EXPECT_EQ(opened, QRVSysStatus::kOk);
    if (opened != QRVSysStatus::kOk) {
      return opened;
    }
    const std::int32_t status = file.Extract(targetPath, options, 0);
    EXPECT_EQ(file.Close(0), QRVSysStatus::kOk);
    return status;
  }

  ScopedTempDir sandbox_;
  std::string target_;
  std::string victim_;
};

struct NameCase {
  const char* name;
  std::string entry;
};

TEST_F(WindowsZip, NamesWindowsWouldReadOtherwiseFailTheExtraction) {
  const std::vector<NameCase> cases = {
      {"device_con", "CON"},
      {"device_nul_with_extension", "nul.txt"},
      {"device_aux_lower", "aux"},
      {"device_com1", "COM1"},
      {"device_lpt9_with_extension", "lpt9.log"},
      {"device_com_superscript", "COM\xC2\xB9"},
      {"device_conin", "CONIN$"},
      {"device_in_a_folder", "logs/PRN.txt"},
      {"device_with_trailing_space", "NUL .txt"},
      {"drive_absolute", "C:/victim.txt"},
      {"drive_relative", "C:victim.txt"},
      {"alternate_data_stream", "file.txt:hidden"},
      {"stream_on_a_folder", "folder:$I30/x"},
      {"trailing_dot", "victim.txt."},
      {"trailing_space", "victim.txt "},
      {"folder_with_trailing_dot", "dir./file"},
      {"backslash_parent", "..\\victim.txt"},
      {"backslash_parent_inside", "a\\..\\..\\victim.txt"},
      {"backslash_absolute", "\\victim.txt"},
      {"unc_path", "\\\\server\\share\\x"},
      {"wildcard", "a*b"},
      {"question_mark", "a?b"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Extract(ZipBuilder().File(c.entry, "hostile")), QRVSysStatus::kUnsafeEntry);
    EXPECT_EQ(CountEntries(target_), 0u);
    EXPECT_EQ(ReadFile(victim_), "unmodified");
    EXPECT_EQ(CountEntries(sandbox_.path()), 3u);  // target, victim, the archive
  }
}

TEST_F(WindowsZip, NamesThatOnlyLookLikeDevicesAreWritten) {
  const std::vector<NameCase> cases = {
      {"longer_word", "CONFIG.txt"}, {"prefix_of_nul", "nullable"},       {"com_ten", "COM10"},
      {"lpt_zero", "LPT0.txt"},      {"device_after_a_dot", "notes.con"}, {"inner_dot", "a.b.c"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir fresh;
    target_ = fresh.path();
    ASSERT_EQ(Extract(ZipBuilder().File(c.entry, "data")), QRVSysStatus::kOk);
    EXPECT_EQ(ReadFile(fresh.Join(c.entry)), "data");
  }
}

TEST_F(WindowsZip, FoldersNamesOutsideTheBmpAndLongPathsAreWrittenAsStored) {
  const std::string folder = std::string(80, 'f') + "\xF0\x9F\x93\x81";
  const std::string deep = folder + "/" + folder + "/" + folder + "/" + folder;
  const std::string leaf = deep + "/r\xC3\xA9sum\xC3\xA9-\xF0\x9F\x98\x80.txt";
  ASSERT_GT(WideOf(target_ + "/" + leaf).size(), static_cast<std::size_t>(MAX_PATH));
  ZipBuilder zip;
  zip.Directory("empty/").File("top.txt", "top").File(leaf, std::string(100000, 'z'));
  ASSERT_EQ(Extract(zip), QRVSysStatus::kOk);
  EXPECT_EQ(ReadFile(target_ + "/top.txt"), "top");
  const std::wstring longLeaf = L"\\\\?\\" + WideOf(target_ + "\\" + leaf);
  std::wstring native = longLeaf;
  for (wchar_t& c : native) {
    c = c == L'/' ? L'\\' : c;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 100000u);
  EXPECT_NE(GetFileAttributesW(WideOf(target_ + "\\empty").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WindowsZip, AnExistingFileIsNeverOverwritten) {
  ASSERT_TRUE(WriteFile(target_ + "/kept.txt", "unmodified"));
  EXPECT_EQ(Extract(ZipBuilder().File("kept.txt", "replaced")), QRVSysStatus::kExists);
  EXPECT_EQ(ReadFile(target_ + "/kept.txt"), "unmodified");
}

TEST_F(WindowsZip, AJunctionOrLinkOnTheWayIsRefused) {
  const bool linked =
      CreateSymbolicLinkW(
          WideOf(target_ + "\\out").c_str(), WideOf(sandbox_.path()).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  const DWORD attributes = GetFileAttributesW(WideOf(target_ + "\\out").c_str());
  if (!linked || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system makes no directory link that shows as a reparse point (Wine 8 "
                    "makes none); the refusal is checked where it does";
  }
  EXPECT_EQ(Extract(ZipBuilder().File("out/victim.txt", "hostile")), QRVSysStatus::kUnsafeEntry);
  EXPECT_EQ(ReadFile(victim_), "unmodified");
}

TEST_F(WindowsZip, EntriesAndImpliedFoldersSpendTheByteBudget) {
  for (const BoundCase& c : BudgetCases()) {
    SCOPED_TRACE(c.name);
    ScopedTempDir fresh;
    target_ = fresh.path();
    ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", std::to_string(c.limit));
    ZipBuilder zip;
    c.build(zip);
    EXPECT_EQ(Extract(zip), c.status);
    ExpectBoundOutcome(c, fresh.path());
    EXPECT_EQ(ReadFile(victim_), "unmodified");
  }
}

TEST_F(WindowsZip, NotAnArchiveAndMissingFiles) {
  ASSERT_TRUE(WriteFile(sandbox_.Join("plain.zip"), "not a zip archive at all"));
  QRVSysPath plain;
  ASSERT_EQ(plain.Set(ZINUnicodeString(sandbox_.Join("plain.zip").c_str())), QRVSysStatus::kOk);
  QRVSysPath missing;
  ASSERT_EQ(missing.Set(ZINUnicodeString(sandbox_.Join("none.zip").c_str())), QRVSysStatus::kOk);
  QRVSysPath folder;
  ASSERT_EQ(folder.Set(ZINUnicodeString(target_.c_str())), QRVSysStatus::kOk);
  QRVSysZipFile file;
  EXPECT_EQ(file.Open(plain, 3, 0), QRVSysStatus::kBadArchive);
  EXPECT_EQ(file.Open(missing, 3, 0), QRVSysStatus::kNotFound);
  EXPECT_EQ(file.Open(folder, 3, 0), QRVSysStatus::kBadArchive);
  EXPECT_EQ(file.Open(plain, 1, 0), QRVSysStatus::kInvalidArgument);
}

}  // namespace
