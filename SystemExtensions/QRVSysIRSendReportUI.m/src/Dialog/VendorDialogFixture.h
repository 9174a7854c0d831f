// SPDX-License-Identifier: MIT
// Dialogs with a vendor's configuration: the file written into the test's directory and named by
// QRVSYS_UI_CONFIG, and what a dialog shows and traces, to be compared with the dialog that has
// none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DialogTestFixture.h"

class VendorDialogTest : public DialogTest {
 protected:
  // What one dialog showed and said: its widget tree while it counted, its trace lines without
  // their times, and the record's status once it had ended.
  struct Run {
    std::string tree;
    std::vector<std::string> trace;
    std::uint32_t status = 0;
  };

  // Writes `json` as the configuration and names it; nullopt names none.
  void UseConfig(const std::optional<std::string>& json) {
    config_.reset();
    if (json) {
      const std::string file = tmp_.Join("QRVSysIRSendReportUI.json");
      ASSERT_TRUE(WriteFile(file, *json));
      config_.emplace("QRVSYS_UI_CONFIG", file);
    }
  }
  std::string ConfigFile() const { return tmp_.Join("QRVSysIRSendReportUI.json"); }

  // A detailed crash record with the recording plug-in: a dialog with every row.
  SendReportRecord DetailedCrash() const {
    return RecordBuilder()
        .Detailed(true)
        .Crash(true)
        .Uuid("3f6e0c5a-9b1d-4c2e-8f7a-123456789abc")
        .CommPlugin(kRecordingPlugin)
        .ReportPath(tmp_.Join("report.zip"))
        .Build();
  }

  // Opens a dialog on `record`, looks at it before its count shows its first number, then
  // declines it.
  Run OpenLookAndDecline(SendReportRecord record) {
    Run run;
    events_.clear();
    countdownCancelled.store(0);
    TraceCapture trace;
    SetCountdownStep(std::chrono::milliseconds(60000));  // no number before the look
    Open(&record);
    ZINScript::RunFor(20);
    run.tree = ZINScript::DescribeTree(kDialogName);
    EXPECT_TRUE(ZINScript::Press("SendReportNO"));
    EXPECT_TRUE(WaitDestroyed());
    SetCountdownStep(std::chrono::milliseconds(20));
    for (const std::string& line : trace.Lines()) {
      run.trace.push_back(line.substr(line.find(' ') + 1));  // without the time
    }
    run.status = record.status;
    return run;
  }

  std::optional<ScopedEnv> config_;
};
