#include "FileRemoval.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysFileRelease.h"
#include "ZINFramework/ZINString.h"

namespace {

TEST(RemoveFile, removesOneFileAndNothingItPointsTo) {
  ScopedTempDir dir;
  const std::string victim = dir.Join("victim");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  const std::string file = dir.Join("report.zip");
  ASSERT_TRUE(WriteFile(file, "zip"));
  ASSERT_EQ(symlink(victim.c_str(), dir.Join("link").c_str()), 0);
  ASSERT_EQ(mkdir(dir.Join("folder").c_str(), 0700), 0);

  EXPECT_EQ(RemoveFile(ZINUtf8ToUtf16(file).c_str()), 0);
  EXPECT_FALSE(PathExists(file));
  EXPECT_EQ(RemoveFile(ZINUtf8ToUtf16(dir.Join("link")).c_str()), 0);
  EXPECT_FALSE(PathExists(dir.Join("link")));
  EXPECT_EQ(ReadFile(victim), "unmodified");
  EXPECT_EQ(RemoveFile(ZINUtf8ToUtf16(dir.Join("folder")).c_str()), -1);
  EXPECT_TRUE(PathExists(dir.Join("folder")));
}

// After a send the archive is removed on the interface thread: its name is gone when RemoveFile
// returns, and the freeing of its data is left to the framework's worker.
TEST(RemoveFile, aBigArchiveIsGoneAtOnceAndFreedByTheWorker) {
  ScopedTempDir dir;
  const std::string archive = dir.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, std::string(kQRVSysDeferredReleaseMinBytes, 'z')));
  ASSERT_TRUE(QRVSysWaitForReleases(10000));
  {
    QRVSysReleasePause pause;
    EXPECT_EQ(RemoveFile(ZINUtf8ToUtf16(archive).c_str()), 0);
    EXPECT_FALSE(PathExists(archive));
    EXPECT_EQ(QRVSysHeldReleases(), 1u);
  }
  EXPECT_TRUE(QRVSysWaitForReleases(10000));
}

// A replaced character would name another file: U+FFFD is the bytes EF BF BD, and a decoy there
// must survive.
TEST(RemoveFile, aPathWithoutAFileSystemFormRemovesNothing) {
  ScopedTempDir dir;
  const std::string decoy = dir.Join("report-\xEF\xBF\xBD.zip");
  ASSERT_TRUE(WriteFile(decoy, "decoy"));
  std::u16string path = ZINUtf8ToUtf16(dir.Join("report-"));
  path += char16_t(0xD800);  // a lone surrogate
  path += u".zip";
  EXPECT_EQ(RemoveFile(path.c_str()), -1);
  EXPECT_EQ(ReadFile(decoy), "decoy");
  EXPECT_EQ(RemoveFile(nullptr), -1);
  EXPECT_EQ(RemoveFile(u""), -1);
  EXPECT_EQ(RemoveFile(ZINUtf8ToUtf16(dir.Join("missing")).c_str()), -1);
}

}  // namespace
