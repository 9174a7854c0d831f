// SPDX-License-Identifier: MIT
// Preview Content where POSIX shows: file names that are bytes, not text, names with characters
// Windows keeps out of them, and a temporary directory whose mode lets others replace what is in
// it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "PreviewDialogFixture.h"

namespace {

// The decoy is what a replaced byte would name: a real archive, which must never be unpacked.
TEST_F(PreviewDialogTest, aReportPathThatIsNotUtf8IsNeverUnpackedByAnotherName) {
  ASSERT_TRUE(ZipBuilder().File("decoy.txt", "x").WriteTo(tmp_.Join("report-\xEF\xBF\xBD.zip")));
  ASSERT_TRUE(ZipBuilder().File("real.txt", "x").WriteTo(tmp_.Join("report-\xE9.zip")));
  Start(tmp_.Join("report-\xE9.zip"));
  PressPreview();
  for (const std::string& dir : PreviewDirs(tmp_.path())) {
    EXPECT_EQ(CountUnpacked(dir), 0u) << dir;
  }
  EXPECT_TRUE(recorder_.CallsBeforeControl().empty());
  End();
}

// Characters a command line would split or end at: no command line is built, the folder is one
// argument. (Windows names no file with them: PreviewContent_win_test.cpp.)
TEST_F(PreviewDialogTest, AReportPathWithQuotesOrALineBreakReachesTheOpenerWhole) {
  ExpectEachFolderReachesTheOpenerWhole({
      {"quotes", tmp_.Join("it's \"here\"")},
      {"newline", tmp_.Join("two\nlines")},
  });
}

// Where another user may rename what we put in the temporary directory, they could swap the
// preview folder for their own before it is opened: no preview folder is made there.
TEST_F(PreviewDialogTest, aTemporaryDirectoryOthersCanWriteWithoutStickyBitGetsNoPreview) {
  struct Case {
    const char* name;
    mode_t mode;
    bool prepared;
  };
  const std::string warning =
      "Temporary directory or a folder above it is writable by others without the sticky bit or "
      "not owned by the user: the preview is not prepared there";
  const auto warnings = [&] {
    const auto all = trace_.Messages("Warning");
    return std::count(all.begin(), all.end(), warning);
  };
  for (const Case& c : {Case{"world_writable", 0777, false}, Case{"sticky", 01777, true}}) {
    SCOPED_TRACE(c.name);
    countdownCancelled.store(0);
    const auto before = warnings();
    ASSERT_EQ(chmod(tmp_.path().c_str(), c.mode), 0);
    Start(Archive(ZipBuilder().File("app.log", "log")));
    PressPreview();
    EXPECT_EQ(PreviewDirs(tmp_.path()).size(), c.prepared ? 1u : 0u);
    EXPECT_EQ(warnings() - before, c.prepared ? 0 : 1);
    End();
    ASSERT_EQ(chmod(tmp_.path().c_str(), 0700), 0);
    events_.clear();
  }
}
}  // namespace

namespace {

// The same for a private temporary directory inside a folder that anyone may rename in: another
// user could move it away with the preview folder in it and put their own in its place.
TEST_F(PreviewDialogTest, aPrivateTemporaryDirectoryBelowAFolderOthersCanWriteGetsNoPreview) {
  const std::string parent = tmp_.Join("ww");
  const std::string temporary = parent + "/sub";
  ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(temporary + "/victim.txt", "unmodified"));
  ASSERT_EQ(chmod(parent.c_str(), 0777), 0);
  ScopedEnv tmpdir(kTemporaryDirectoryVariable, temporary);

  Start(Archive(ZipBuilder().File("app.log", "log")));
  PressPreview();
  EXPECT_TRUE(PreviewDirs(temporary).empty());
  EXPECT_EQ(DirectoryNames(temporary), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(ReadFile(temporary + "/victim.txt"), "unmodified");
  EXPECT_TRUE(recorder_.CallsBeforeControl().empty());
  const auto warnings = trace_.Messages("Warning");
  const std::string preview =
      "Temporary directory or a folder above it is writable by others without the sticky bit or "
      "not owned by the user: the preview is not prepared there";
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), preview), 1);
  End();
  ASSERT_EQ(chmod(parent.c_str(), 0700), 0);
}

}  // namespace
