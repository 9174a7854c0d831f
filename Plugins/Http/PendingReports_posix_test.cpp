// SPDX-License-Identifier: MIT
// What a send-later run leaves to the release worker on POSIX systems.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "PendingReports.h"
#include "SpoolFixture.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysFileRelease.h"

namespace {

// How many of this process's descriptors refer to a removed file named `name`.
int ReferencesToRemoved(const std::string& name) {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  while (const dirent* item = fds != nullptr ? readdir(fds) : nullptr) {
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + item->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    const std::string text = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
    count += text.find("/" + name + " (deleted)") != std::string::npos ? 1 : 0;
  }
  if (fds != nullptr) {
    closedir(fds);
  }
  return count;
}

// A sent report leaves the spool at once, but the pages of its copy (megabytes) are freed by the
// release worker, not by the run, which goes on to the next report's send meanwhile: once the
// report has gone (its line said) the worker holds the copy's only reference.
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
  std::vector<int> references;  // to the removed copy, as each line is said
  {
    QRVSysReleasePause pause;
    const int remaining = SendPendingReports(
        config,
        [](const HttpConfig&, const std::string&, const std::string&, int, long long,
           const std::string&, int32_t, const ReportFields&, UploadOutcome&) { return 0; },
        [&](const std::string& line) {
          lines.push_back(line);
          references.push_back(ReferencesToRemoved("big-report.zip"));
        },
        dueAt);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(lines, std::vector<std::string>{std::string("sent ") + kSpoolUuid + " -"});
    EXPECT_EQ(references, std::vector<int>{1}) << "the worker's only";
    EXPECT_TRUE(NothingAt(Entry()));
    EXPECT_EQ(ListEntries(pending_).size(), 1u) << "only the spool's marker";
    EXPECT_EQ(QRVSysHeldReleases(), 1u) << "the copy, waiting for the worker";
  }
  EXPECT_TRUE(QRVSysWaitForReleases(10000));
  EXPECT_EQ(QRVSysHeldReleases(), 0u);
}

}  // namespace
