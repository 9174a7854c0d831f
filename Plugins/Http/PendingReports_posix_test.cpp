// SPDX-License-Identifier: MIT
// What a send-later run leaves to the release worker on POSIX systems.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "PendingReports.h"
#include "SpoolFixture.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysFileRelease.h"

namespace {

// A sent report leaves the spool at once, but the pages of its copy (megabytes) are freed by the
// release worker, not by the run, which goes on to the next report's send meanwhile.
TEST_F(SpoolTest, aSentReportsCopyIsFreedByTheReleaseWorker) {
  const std::string big = dir_.Join("big-report.zip");
  ASSERT_TRUE(ZipBuilder()
                  .File("crash/minidump.dmp", SmallMinidump())
                  .File("crash/memory.bin", std::string(1 << 20, 'm'), false)
                  .WriteTo(big));
  const std::time_t now = std::time(nullptr);
  const SpoolClock keptAt{[now] { return now; }, [] { return 0LL; }};
  const SpoolClock dueAt{[now] { return now + 3600; }, [] { return 0LL; }};
  HttpConfig config;
  UploadOutcome failed;
  failed.temporary = true;
  failed.reason = "the server answered HTTP 503";
  ASSERT_TRUE(KeepForLater(config, "http://127.0.0.1:9/submit", kSpoolUuid, big, 0x100,
                           ReportFields(), failed, keptAt));
  ASSERT_TRUE(QRVSysWaitForReleases(10000));
  std::vector<std::string> lines;
  {
    QRVSysReleasePause pause;
    const int remaining = SendPendingReports(
        config,
        [](const HttpConfig&, const std::string&, const std::string&, int, long long,
           const std::string&, int32_t, const ReportFields&, UploadOutcome&) { return 0; },
        [&lines](const std::string& line) { lines.push_back(line); }, dueAt);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(lines, std::vector<std::string>{std::string("sent ") + kSpoolUuid + " -"});
    EXPECT_TRUE(NothingAt(Entry()));
    EXPECT_EQ(ListEntries(pending_).size(), 1u) << "only the spool's marker";
    EXPECT_EQ(QRVSysHeldReleases(), 1u) << "the copy, waiting for the worker";
  }
  EXPECT_TRUE(QRVSysWaitForReleases(10000));
  EXPECT_EQ(QRVSysHeldReleases(), 0u);
}

}  // namespace
