/*
 * Runs RemoveFile on real files in a temporary directory, turning UTF-8 names into the UTF-16 it
 * takes. Both tests check the result and then the disk, so a call that reports success but removes
 * the wrong entry still fails.
 */
#include "FileRemoval.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

namespace {

TEST(RemoveFile, removesOneFileAndNeverADirectory) {
  ScopedTempDir dir;
  const std::string file = dir.Join("report.zip");
  ASSERT_TRUE(WriteFile(file, "zip"));
  const std::string beside = dir.Join("beside.zip");
  ASSERT_TRUE(WriteFile(beside, "unmodified"));
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("folder")));

  EXPECT_EQ(RemoveFile(ZINUtf8ToUtf16(file).c_str()), 0);
  EXPECT_FALSE(PathExists(file));
  EXPECT_EQ(ReadFile(beside), "unmodified");
  EXPECT_EQ(RemoveFile(ZINUtf8ToUtf16(dir.Join("folder")).c_str()), -1);
  EXPECT_TRUE(PathExists(dir.Join("folder")));
}

// A replaced character would name another file: U+FFFD is the bytes EF BF BD, and a decoy there
// must survive.
TEST(RemoveFile, aPathWithoutAFileSystemFormRemovesNothing) {
  ScopedTempDir dir;
  const std::string decoy = dir.Join("report-\xEF\xBF\xBD.zip");
  ASSERT_TRUE(WriteFile(decoy, "decoy"));
  // Built in UTF-16 because a lone surrogate has no valid UTF-8 form to convert from.
  std::u16string path = ZINUtf8ToUtf16(dir.Join("report-"));
  path += char16_t(0xD800);  // a lone surrogate
  path += u".zip";
  EXPECT_EQ(RemoveFile(path.c_str()), -1);
  EXPECT_EQ(ReadFile(decoy), "decoy");
  EXPECT_EQ(RemoveFile(nullptr), -1);
  EXPECT_EQ(RemoveFile(u""), -1);
  // This name converts without trouble, so the -1 has to come from the removal itself.
  EXPECT_EQ(RemoveFile(ZINUtf8ToUtf16(dir.Join("missing")).c_str()), -1);
}

}  // namespace
