// SPDX-License-Identifier: MIT
// Extraction on Windows through the dialog's entry point: names Windows would read as something
// else fail it and leave the victim untouched; names outside the BMP and beyond MAX_PATH are
// written as stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtractArchive.h"
#include "ScopedTempDir.h"
#include "WindowsTestPaths.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZipBuilder.h"

namespace {

class ExtractArchiveWindows : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeDirectoryLiteral(target_));
    ASSERT_TRUE(WriteFile(victim_, "unmodified"));
  }
  std::int32_t Extract(const ZipBuilder& zip) {
    EXPECT_TRUE(zip.WriteTo(archive_));
    return ExtractArchive(Units(archive_).c_str(), Units(target_).c_str());
  }
  ScopedTempDir sandbox_;
  std::string target_ = sandbox_.Join("target");
  std::string victim_ = sandbox_.Join("victim.txt");
  std::string archive_ = sandbox_.Join("report.zip");
};

TEST_F(ExtractArchiveWindows, NamesWindowsWouldReadAsSomethingElseFailTheExtraction) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"device_con", "CON"},
      {"device_nul_with_extension", "NUL.txt"},
      {"device_com1", "COM1"},
      {"device_lpt1_with_extension", "lpt1.log"},
      {"device_in_a_folder", "logs/aux.txt"},
      {"stream", "victim.txt:stream"},
      {"stream_of_the_target", ":stream"},
      {"default_stream", "report::$DATA"},
      {"trailing_dot", "../victim.txt."},
      {"trailing_dot_inside", "victim.txt."},
      {"trailing_space", "victim.txt "},
      {"trailing_dots_and_spaces", "victim.txt. . "},
      {"drive", "C:/victim.txt"},
      {"backslash_parent", "..\\victim.txt"},
  };
  for (const auto& [name, entry] : cases) {
    SCOPED_TRACE(name);
    DeleteFileW(WideOf(archive_).c_str());
    EXPECT_EQ(Extract(ZipBuilder().File(entry, "hostile")), QRVSysStatus::kUnsafeEntry);
    EXPECT_EQ(CountEntries(target_), 0u);
    EXPECT_EQ(ReadFile(victim_), "unmodified");
    EXPECT_EQ(CountEntries(sandbox_.path()), 3u);  // target, victim, the archive
  }
}

TEST_F(ExtractArchiveWindows, NamesOutsideTheBmpAndPathsBeyondMaxPathAreWritten) {
  const std::string folder = std::string(90, 'f') + "\xF0\x9F\x93\x81";
  const std::string leaf =
      folder + "/" + folder + "/" + folder + "/\xF0\x9F\x98\x80 r\xC3\xA9sum\xC3\xA9.txt";
  ASSERT_GT(WideOf(target_ + "/" + leaf).size(), static_cast<std::size_t>(MAX_PATH));
  ASSERT_EQ(Extract(ZipBuilder().File(leaf, "deep").File("CONFIG.txt", "near a device name")),
            QRVSysStatus::kOk);
  EXPECT_EQ(ReadLiteral(target_ + "/" + leaf), "deep");
  EXPECT_EQ(ReadFile(target_ + "/CONFIG.txt"), "near a device name");
}

}  // namespace
