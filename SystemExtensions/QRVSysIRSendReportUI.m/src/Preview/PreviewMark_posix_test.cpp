// SPDX-License-Identifier: MIT
// The preview marks' POSIX cases: links at the folder's and the mark's names, a second name of
// the mark, and another user's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "PreviewMark.h"
#include "PreviewMarkTestCases.h"

namespace {

void MakeAbandonedAt(const std::string& folder) {
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  ASSERT_NE(PreviewMark::Make(folder), nullptr);
}

}  // namespace

std::vector<MarkCase> SystemMarkCases(const ScopedTempDir& tmp) {
  const std::string mark = kPreviewMarkName;
  std::vector<MarkCase> cases = {
      {"link_to_an_abandoned_preview", false,
       [&tmp](const std::string& folder) {
         const std::string target =
             tmp.Join("elsewhere/" + std::filesystem::path(folder).filename().string());
         MakeAbandonedAt(target);
         ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
       }},
      {"mark_that_is_a_link", false,
       [&tmp, mark](const std::string& folder) {
         ASSERT_TRUE(std::filesystem::create_directory(folder));
         const std::string text = folder + ".text";
         ASSERT_TRUE(WriteFile(text, kPreviewMarkText));
         ASSERT_EQ(symlink(text.c_str(), (folder + "/" + mark).c_str()), 0);
       }},
      {"mark_with_a_second_name", false,
       [mark](const std::string& folder) {
         MakeAbandonedAt(folder);
         ASSERT_EQ(link((folder + "/" + mark).c_str(), (folder + "/second").c_str()), 0);
       }},
  };
  if (geteuid() == 0) {
    cases.push_back({"another_users_folder", false, [mark](const std::string& folder) {
                       MakeAbandonedAt(folder);
                       ASSERT_EQ(chown((folder + "/" + mark).c_str(), 12345, 12345), 0);
                       ASSERT_EQ(chown(folder.c_str(), 12345, 12345), 0);
                     }});
  }
  return cases;
}
