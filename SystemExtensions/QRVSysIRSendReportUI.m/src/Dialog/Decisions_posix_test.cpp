// SPDX-License-Identifier: MIT
// Decisions with record fields that are not UTF-8, where file names are bytes and so such a path
// can name a real file.
#include <gtest/gtest.h>

#include <algorithm>

#include "DialogTestFixture.h"

namespace {

// A path that is not valid UTF-8 would reach the plug-ins with U+FFFD in it, and back on the file
// system that is the bytes EF BF BD: the dialog would send, analyse and delete this decoy instead
// of the report. Such a path, and such an address, is not used at all.
TEST_F(DialogTest, fieldsThatAreNotUtf8NeverNameAnotherFileOrServer) {
  const std::string report = tmp_.Join("report-\xE9.zip");
  const std::string decoy = tmp_.Join("report-\xEF\xBF\xBD.zip");
  ASSERT_TRUE(WriteFile(report, "the real report"));
  ASSERT_TRUE(WriteFile(decoy, "unmodified"));
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Crash(true)
                                .ReportPath(report)
                                .CommPlugin(kRecordingPlugin)
                                .ServerUrl("https://reports.example.test/\xFF")
                                .Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));  // the plug-in reports success
  ASSERT_TRUE(WaitDestroyed());

  const auto sends = CallsOf("com");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].arg1, u"");
  EXPECT_EQ(sends[0].arg3, u"");
  const auto analyses = CallsOf("analysis");
  ASSERT_EQ(analyses.size(), 1u);
  EXPECT_EQ(analyses[0].arg2, u"");
  EXPECT_EQ(ReadFile(decoy), "unmodified");
  EXPECT_EQ(ReadFile(report), "the real report");
  const auto warnings = trace_.Messages("Warning");
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                       "Record field 'reportPath' is not valid UTF-8: it is not used"),
            1);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                       "Record field 'serverUrl' is not valid UTF-8: it is not used"),
            1);
}

}  // namespace
