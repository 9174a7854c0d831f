// SPDX-License-Identifier: MIT
// The preview workspace on Windows: a temporary directory that another user could empty gives
// no workspace, names outside the BMP work, and a reparse point inside goes without its target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ExtractArchive.h"
#include "PreviewWorkspace.h"
#include "PreviewWorkspaceTestFixture.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "WindowsTestPaths.h"
#include "ZipBuilder.h"

namespace {

TEST_F(PreviewWorkspaceTest, ATemporaryDirectoryAnyoneMayEmptyGivesNoWorkspace) {
  const std::string open = tmp_.Join("open");
  ASSERT_TRUE(MakeDirectoryLiteral(open));
  // A protected access list, inheriting nothing from the parent, whose single entry grants
  // Everyone full access.
  ASSERT_TRUE(SetAccessList(open, L"D:P(A;;FA;;;WD)"));
  ScopedEnv tmp(kTemporaryVariable, open);
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive));
  // Unlike a failed extraction, this refusal comes before any workspace exists: the slot stays
  // null, there is nothing to release, and the open directory stays empty.
  EXPECT_EQ(PreparePreview(&slot_, U(archive).c_str()), kPreviewUnsafeDirectory);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_EQ(CountEntries(open), 0u);
}

TEST_F(PreviewWorkspaceTest, ATemporaryDirectoryOutsideTheBmpWorks) {
  // The last four bytes are U+1F4C1 in UTF-8, which UTF-16 writes as the surrogate pair D83D DCC1.
  // A conversion that handles units one by one would break the path here.
  const std::string folder = tmp_.path() + "\\t\xC3\xA9mp \xF0\x9F\x93\x81";
  ASSERT_TRUE(MakeDirectoryLiteral(folder));
  ScopedEnv tmp(kTemporaryVariable, folder);
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("\xE6\x97\xA5.txt", "a").WriteTo(archive));
  ASSERT_EQ(PreparePreview(&slot_, U(archive).c_str()), 0);
  const std::string dir = Utf8(slot_->path);
  EXPECT_EQ(dir.substr(0, folder.size() + 1), folder + "\\");
  // The entry's name is not ASCII either (U+65E5), so this covers the names inside the archive as
  // well as the directory's own path.
  EXPECT_EQ(ReadLiteral(dir + "\\\xE6\x97\xA5.txt"), "a");
  EXPECT_EQ(ReleasePreview(&slot_), 0);
  EXPECT_FALSE(ExistsLiteral(dir));
}

TEST_F(PreviewWorkspaceTest, ReleaseRemovesAReparsePointInsideButNeverItsTarget) {
  const std::string outside = tmp_.Join("outside");
  ASSERT_TRUE(MakeDirectoryLiteral(outside));
  ASSERT_TRUE(WriteFile(outside + "\\kept.txt", "unmodified"));
  const std::string dir = tmp_.Join("made");
  ASSERT_TRUE(MakeDirectoryLiteral(dir));
  // Both kinds are tried because a system may allow one and refuse the other; one of them is
  // enough for the test to mean something.
  const bool junction = MakeJunction(dir + "\\junction", outside);
  const bool link = MakeSymbolicLink(dir + "\\link", outside, true);
  if (!junction && !link) {
    GTEST_SKIP() << "this system makes no junction or directory link (Wine 8 sets no reparse "
                    "point); the release is checked where it does";
  }
  ASSERT_EQ(CreatePreviewWorkspace(&slot_, U(dir).c_str(), true), 0);
  ExpectReleaseRemoves(dir);
  // A removal that walked through the junction or link would have deleted this file along with the
  // workspace.
  EXPECT_EQ(ReadFile(outside + "\\kept.txt"), "unmodified");
}

}  // namespace
