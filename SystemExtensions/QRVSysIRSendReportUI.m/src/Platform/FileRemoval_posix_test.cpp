#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "FileRemoval.h"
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

}  // namespace
