// SPDX-License-Identifier: MIT
// The preview folders' marks and the removal of those their dialog left behind, on real folders:
// only an intact, unlocked mark of this user's preview folder proves the folder may go.
#include "PreviewMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PreviewMarkTestCases.h"
#include "ScopedTempDir.h"

namespace {

const std::string kMark = kPreviewMarkName;

TEST(PreviewFolderName, isApprpAndSixLettersOrDigits) {
  EXPECT_TRUE(IsPreviewFolderName("apprp_aZ09xY"));
  for (const char* name : {"apprp_", "apprp_abcde", "apprp_abcdefg", "apprp_abc-ef", "Apprp_abcdef",
                           "xapprp_abcde", "apprp_abc.ef", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsPreviewFolderName(name));
  }
}

TEST(PreviewMark, isMadeInsideTheFolderWithItsTextAndIsLockedWhileItLives) {
  ScopedTempDir tmp;
  const std::string folder = tmp.Join("apprp_Live01");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::unique_ptr<PreviewMark> mark = PreviewMark::Make(folder);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(ReadFile(folder + "/" + kMark), kPreviewMarkText);
  EXPECT_TRUE(RemoveAbandonedPreviews(tmp.path()).empty());
  EXPECT_TRUE(PathExists(folder));
  // A second mark in the same folder is never made over the first.
  EXPECT_EQ(PreviewMark::Make(folder), nullptr);
  mark.reset();
  EXPECT_EQ(RemoveAbandonedPreviews(tmp.path()), std::vector<std::string>{"apprp_Live01"});
  EXPECT_FALSE(PathExists(folder));
}

// A preview folder left as a killed dialog leaves it: marked, holding what was unpacked, and
// nobody holding the mark.
void MakeAbandoned(const std::string& folder) {
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_NE(PreviewMark::Make(folder), nullptr);  // and its lock goes at once
  ASSERT_TRUE(WriteFile(folder + "/report.txt", "unpacked"));
}

TEST(RemoveAbandonedPreviews, removesOnlyWhatProvesToBeAPreviewWhoseDialogIsGone) {
  ScopedTempDir tmp;
  std::vector<std::unique_ptr<PreviewMark>> alive;
  std::vector<MarkCase> cases = {
      {"abandoned", true, MakeAbandoned},
      {"locked_by_a_live_dialog", false,
       [&alive](const std::string& folder) {
         ASSERT_TRUE(std::filesystem::create_directory(folder));
         alive.push_back(PreviewMark::Make(folder));
         ASSERT_NE(alive.back(), nullptr);
       }},
      {"no_mark", false,
       [](const std::string& folder) { ASSERT_TRUE(std::filesystem::create_directory(folder)); }},
      {"mark_of_another_text", false,
       [](const std::string& folder) {
         ASSERT_TRUE(std::filesystem::create_directory(folder));
         ASSERT_TRUE(WriteFile(folder + "/" + kMark, "QRVSysIRSendReportUI preview folder?"));
       }},
      {"mark_still_empty", false,
       [](const std::string& folder) {
         ASSERT_TRUE(std::filesystem::create_directory(folder));
         ASSERT_TRUE(WriteFile(folder + "/" + kMark, ""));
       }},
      {"mark_that_is_a_folder", false,
       [](const std::string& folder) {
         ASSERT_TRUE(std::filesystem::create_directories(folder + "/" + kMark));
       }},
  };
  for (MarkCase& c : SystemMarkCases(tmp)) {
    cases.push_back(std::move(c));
  }
  // What every folder holds and the test's own victim: whatever is not removed stays as it was.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "apprp_Case" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    names.push_back(name);
    SCOPED_TRACE(cases[i].name);
    cases[i].make(tmp.Join(name));
    ASSERT_TRUE(WriteFile(tmp.Join(name) + "/victim.txt", "unmodified"));
  }
  // The name alone is no proof either way: a folder named otherwise is left, mark or none.
  MakeAbandoned(tmp.Join("apprp_short"));
  MakeAbandoned(tmp.Join("kept_Abcdef"));

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].removed) {
      expected.push_back(names[i]);
    }
  }
  std::vector<std::string> removed = RemoveAbandonedPreviews(tmp.path());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, expected);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(PathExists(tmp.Join(names[i])), !cases[i].removed);
    if (!cases[i].removed) {
      EXPECT_EQ(ReadFile(tmp.Join(names[i]) + "/victim.txt"), "unmodified");
    }
  }
  EXPECT_EQ(ReadFile(tmp.Join("apprp_short/report.txt")), "unpacked");
  EXPECT_EQ(ReadFile(tmp.Join("kept_Abcdef/report.txt")), "unpacked");
}

}  // namespace
