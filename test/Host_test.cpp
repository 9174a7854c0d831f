// The host program end to end: its command line, its errors, and whole dialog lifecycles driven
// from outside the process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "HostRunner.h"
#include "RecordBuilder.h"
#include "ScopedTempDir.h"

namespace {

class HostTest : public testing::Test {
 protected:
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"TMPDIR", tmp_.path()},
            {"QRVSYS_TRACE_FILE", tmp_.Join("trace.log")},
            {"QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR},
            {"QRVSYS_RECORDING_FILE", tmp_.Join("calls.jsonl")},
            {"ZIN_MSGCATALOG_PATH", tmp_.Join("none")}};
  }
  ScopedTempDir tmp_;
};

TEST_F(HostTest, malformedCommandLinesFailWithOneLineAndNoDialog) {
  ASSERT_TRUE(WriteFile(tmp_.Join("short.rec"), std::string(100, '\0')));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
  };
  const Case cases[] = {
      {"unknown_option", {"--frobnicate"}, "--frobnicate"},
      {"act_without_time", {"--act", "SendReportNO"}, "NAME@MS"},
      {"act_negative_time", {"--act", "SendReportNO@-5"}, "NAME@MS"},
      {"missing_value", {"--uuid"}, "--uuid"},
      {"status_not_a_number", {"--status", "two"}, "--status"},
      {"status_not_decimal", {"--status", "0x2"}, "--status"},
      {"record_wrong_size", {"--record", tmp_.Join("short.rec")}, "100 bytes"},
      {"record_missing", {"--record", tmp_.Join("absent.rec")}, "absent.rec"},
      {"record_and_flags", {"--null-record", "--crash"}, "combined"},
      {"uuid_too_long", {"--uuid", std::string(64, 'x')}, "--uuid"},
      {"library_missing", {"--library", tmp_.Join("nothing.so")}, "cannot load"},
      {"library_without_factory",
       {"--library", std::string(QRVSYS_TEST_PLUGIN_DIR) + "/libQRVSysTestNoEntryPlugin.so"},
       "not the send-report dialog library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = RunHost(c.args, Env());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("status"), std::string::npos);
    EXPECT_FALSE(PathExists(tmp_.Join("trace.log"))) << "a dialog was made";
  }
}

TEST_F(HostTest, recordFileIsWrittenBackWithItsStatus) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "zip"));
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Uuid("host-1")
                                .ReportPath(archive)
                                .CommPlugin("QRVSysTestComPlugin")
                                .ServerUrl("http://127.0.0.1:9/")
                                .Build();
  const std::string file = tmp_.Join("request.rec");
  ASSERT_TRUE(WriteFile(file, std::string(reinterpret_cast<const char*>(&record), sizeof record)));

  const HostRun run = RunHost({"--record", file, "--act", "SendReportYES@300", "--timings"}, Env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
  for (const char* event : {"timing shown ", "timing act:SendReportYES ",
                            "timing destroy-requested ", "timing destroyed "}) {
    EXPECT_NE(run.out.find(event), std::string::npos) << event << "\n" << run.out;
  }
  const std::string back = ReadFile(file);
  ASSERT_EQ(back.size(), sizeof(SendReportRecord));
  SendReportRecord written;
  std::memcpy(&written, back.data(), sizeof written);
  EXPECT_EQ(written.status, 4u);
  written.status = record.status;
  EXPECT_EQ(std::memcmp(&written, &record, sizeof record), 0) << "only status may change";
  EXPECT_NE(ReadFile(tmp_.Join("calls.jsonl")).find("\"entry\":\"com\""), std::string::npos);
  EXPECT_FALSE(PathExists(archive));  // sent and not kept for analysis
}

TEST_F(HostTest, dumpAndScreenshotDescribeTheLiveDialog) {
  const HostRun run =
      RunHost({"--detailed", "--crash", "--uuid", "abc", "--dump", tmp_.Join("tree.json@300"),
               "--screenshot", tmp_.Join("shot.png@300"), "--act", "close@600"},
              Env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("status 4"), std::string::npos);
  const std::string png = ReadFile(tmp_.Join("shot.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const QJsonDocument tree =
      QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(tmp_.Join("tree.json"))));
  ASSERT_TRUE(tree.isObject()) << ReadFile(tmp_.Join("tree.json"));
  EXPECT_NE(ReadFile(tmp_.Join("tree.json")).find("AutoAnalyze"), std::string::npos);
  EXPECT_NE(ReadFile(tmp_.Join("tree.json")).find("SendReportYES"), std::string::npos);
}

TEST_F(HostTest, nullRecordExitsOnceTheDialogIsGone) {
  const HostRun run = RunHost({"--null-record", "--act", "close@300", "--timings"}, Env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("timing destroyed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("status none"), std::string::npos) << run.out;
}

TEST_F(HostTest, privacyNoticeCanBeDismissedByAnAct) {
  const HostRun run = RunHost({"--act", "PrivacyPolicy@200", "--act", "DoPrivacyPolicyMessage@600",
                               "--act", "SendReportNO@900", "--timings"},
                              Env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("timing act:DoPrivacyPolicyMessage"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("status 4"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("nothing named"), std::string::npos) << run.err;
}

}  // namespace
