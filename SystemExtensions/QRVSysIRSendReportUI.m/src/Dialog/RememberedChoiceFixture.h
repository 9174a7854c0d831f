// SPDX-License-Identifier: MIT
// The remembered choice through the real dialog: what the tests of its file share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogTestFixture.h"

inline constexpr const char* kAskFileName = "QRVSysIRSendReportNoAsk";
inline constexpr const char* kRemember = "DoNotAskAgain";
inline constexpr const char* kAutoAnalyze = "AutoAnalyze";
inline constexpr const char* kYesButton = "SendReportYES";
inline constexpr const char* kNoButton = "SendReportNO";
inline constexpr const char* kFoundYes = "Send report ask file path found (YES)!";
inline constexpr const char* kFoundNo = "Send report ask file path found (No)!";

inline std::string ChoiceFile(const std::string& decision, const std::string& fullReport) {
  return "\xEF\xBB\xBF"
         "00.000.-- DO NOT ASK BEGIN --\r\n70.014." +
         decision + "\r\n70.018." + fullReport + "\r\n01.001.-- DO NOT ASK END --\r\n";
}

inline bool IsTicked(const char* name) {
  return ZINScript::Inspect(name).checkState == ZINDlg::kChecked;
}

class RememberedChoiceTest : public DialogTest {
 protected:
  std::string AskPath() const { return tmp_.Join(kAskFileName); }

  // A choice file of ours, as a save leaves it.
  void Plant(const std::string& bytes) const {
    ASSERT_TRUE(WriteFile(AskPath(), bytes));
    ASSERT_TRUE(MakePrivateFile(AskPath()));
  }
  SendReportRecord Record(bool detailed, bool crash, bool plugin) const {
    return RecordBuilder()
        .Detailed(detailed)
        .Crash(crash)
        .Uuid("u-1")
        .ReportPath(tmp_.Join("report.zip"))
        .CommPlugin(plugin ? kRecordingPlugin : "")
        .ServerUrl("https://reports.example.test/")
        .Build();
  }

  // The store's Info traces, in order.
  std::vector<std::string> StoreTraces() const {
    std::vector<std::string> lines;
    for (const std::string& m : trace_.Messages("Info")) {
      if (m.rfind("Send report ask file path", 0) == 0)
        lines.push_back(m);
    }
    return lines;
  }

  std::string SetToTrace(const std::string& directory) const {
    return "Send report ask file path set to '" + NativePath(directory + "/" + kAskFileName) + "'";
  }

  // Temporary files of a save that were left behind in `directory`.
  static std::vector<std::string> Leftovers(const std::string& directory) {
    std::vector<std::string> names;
    for (const std::string& name : DirectoryNames(directory)) {
      if (name.rfind(std::string(".") + kAskFileName, 0) == 0)
        names.push_back(name);
    }
    return names;
  }

  // Opens a dialog, sets Remember Me as asked, declines, and waits for the dialog to go.
  void DeclineWithRemember(bool remember, bool detailed = false) {
    events_.clear();
    countdownCancelled.store(0);
    SendReportRecord record = Record(detailed, false, true);
    Open(&record);
    if (IsTicked(kRemember) != remember) {
      ASSERT_TRUE(ZINScript::Toggle(kRemember));
    }
    ASSERT_TRUE(ZINScript::Press(kNoButton));
    ASSERT_TRUE(WaitDestroyed());
  }
};
