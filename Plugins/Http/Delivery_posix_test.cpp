// SPDX-License-Identifier: MIT
// The sent records where POSIX links are made by anyone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DeliveryFixture.h"
#include "FakeCollector.h"
#include "QRVSysIRSendReportHttp.h"
#include "TraceCapture.h"

namespace {

TEST_F(SentRecordTest, anUnsafeSentFolderIsLeftAlone) {
  const FakeCollector& collector = StartCollector("k");
  const std::string url = collector.Url("/api/1/minidump/?sentry_key=k");
  ASSERT_EQ(Send(url, "first"), QRVSYS_HTTP_SENT);
  // The sent folder replaced by a link to a victim folder: nothing is written there, the report
  // is still sent, and one Warning says why.
  const std::string victim = dir_.Join("victim");
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  ASSERT_EQ(system(("rm -rf '" + sent_ + "'").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), sent_.c_str()), 0);
  TraceCapture trace;
  EXPECT_EQ(Send(url, "linked"), QRVSYS_HTTP_SENT);
  EXPECT_EQ(CountEntries(victim), 0u);
  const std::vector<std::string> warnings = trace.Messages("Warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Report 'linked' was sent, but its record in '" + sent_ +
                             "' could not be written: not a folder (a symbolic link?)");
}

}  // namespace
