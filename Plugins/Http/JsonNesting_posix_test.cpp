// SPDX-License-Identifier: MIT
// A configuration nested beyond the bound, end to end through the host: at Send in the dialog and
// in --send-pending, one Warning and the run goes on to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostRunner.h"
#include "HttpPluginFixture.h"
#include "LoopbackServer.h"
#include "ZipBuilder.h"

namespace {

std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) {
    text += "{\"a\":";
  }
  return text + "1" + std::string(static_cast<std::size_t>(levels), '}');
}

// The Warning lines of a trace file, from their level on.
std::vector<std::string> Warnings(const std::string& trace) {
  std::vector<std::string> warnings;
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    end = end == std::string::npos ? trace.size() : end;
    const std::string line = trace.substr(start, end - start);
    const std::size_t level = line.find(" Warning: ");
    if (level != std::string::npos) {
      warnings.push_back(line.substr(level + 1));
    }
    start = end + 1;
  }
  return warnings;
}

class JsonNestingHostTest : public HttpPluginFixture {};

TEST_F(JsonNestingHostTest, aDeepConfigurationIsOneWarningAtSendAndInSendPending) {
  const std::string archive = dir_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("logs/run.log", "started\n").WriteTo(archive));
  LoopbackServer server(LoopbackServer::Behaviour::kStatus500);
  struct Case {
    const char* name;
    const char* key;
    int levels;
  };
  const Case cases[] = {
      {"spool_one_deeper", "spool", 65},
      {"spool_ten_thousand", "spool", 10000},
      {"annotations_ten_thousand", "annotations", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(std::string("{\"") + c.key + "\": " + Nested(c.levels - 1) + "}");
    const std::string expected = "Warning: Report upload refused: the configuration '" + config_ +
                                 "' is not usable, not valid JSON for it: nested deeper than 64 "
                                 "levels";
    const std::string trace = dir_.Join(std::string(c.name) + "-send.log");
    const HostRun send =
        RunHost({"--detailed", "--uuid", c.name, "--report", archive, "--comm-plugin",
                 "QRVSysIRSendReportHttp", "--server", server.Url(), "--act", "SendReportYES@300"},
                {{"TMPDIR", dir_.path()}, {"QRVSYS_TRACE_FILE", trace}});
    EXPECT_EQ(send.exitCode, 0) << send.err;
    EXPECT_NE(send.out.find("status 4\n"), std::string::npos) << send.out;
    EXPECT_EQ(Warnings(ReadFile(trace)), std::vector<std::string>{expected}) << ReadFile(trace);

    const std::string pendingTrace = dir_.Join(std::string(c.name) + "-pending.log");
    const HostRun pending = RunHost({"--send-pending"}, {{"QRVSYS_TRACE_FILE", pendingTrace}});
    EXPECT_EQ(pending.exitCode, 1) << pending.err;
    EXPECT_EQ(pending.out, "");
    EXPECT_EQ(Warnings(ReadFile(pendingTrace)),
              std::vector<std::string>{"Warning: Pending reports not sent: the configuration '" +
                                       config_ +
                                       "' is not usable, not valid JSON for it: nested deeper "
                                       "than 64 levels"})
        << ReadFile(pendingTrace);
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(PathExists(archive)) << "a send that did not happen keeps the archive";
}

}  // namespace
