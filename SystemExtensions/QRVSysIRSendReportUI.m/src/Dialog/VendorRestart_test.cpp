// SPDX-License-Identifier: MIT
// A vendor's crash dialog that offers to restart the application: its row, and the program started
// with exactly its arguments, apart from this process, only after a person's decision and at most
// once in ten minutes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>

#include "VendorDialogFixture.h"

namespace {

constexpr const char* kRestart = "RestartCheck";

// What no shell may do: each argument names a file that must never come to be.
std::vector<std::string> HostileArguments(const ScopedTempDir& tmp) {
  return {"--reopen",
          "a; touch " + tmp.Join("victim-semicolon"),
          "$(touch " + tmp.Join("victim-substitution") + ")",
          "`touch " + tmp.Join("victim-backquote") + "`",
          "",
          "two words",
          "quote\"inside",
          "back\\slash\\",
          "\\\"",
          "tab\there",
          "Ünïcødé ✓ 日本"};
}

class VendorRestartTest : public VendorDialogTest {
 protected:
  VendorRestartTest()
      : records_(tmp_.Join("restarts")), recordEnv_("QRVSYS_RESTART_RECORD", records_) {
    std::filesystem::create_directory(records_);
    UseStateFolder("state");
  }

  // A state folder of its own: no restart of another case counts against this one.
  void UseStateFolder(const std::string& name) {
    state_.reset();
    state_.emplace(kStateHomeVariable, tmp_.Join(name));
  }

  void UseRestart(const std::vector<std::string>& arguments, bool named = true) {
    nlohmann::json config;
    if (named) {
      config["applicationName"] = "Acme Draw";
    }
    config["restart"] = arguments;
    UseConfig(config.dump());
  }
  std::vector<std::string> Recorder(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {QRVSYS_RESTART_RECORDER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }

  // What each started program recorded.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    for (const auto& entry : std::filesystem::directory_iterator(records_)) {
      if (entry.path().extension() == ".json") {
        records.push_back(nlohmann::json::parse(ReadFile(entry.path().string()), nullptr, false));
      }
    }
    return records;
  }
  bool WaitForRecords(std::size_t count) const {
    return ZINScript::RunUntil([&] { return Records().size() >= count; }, kEventWaitMs);
  }

  // A program start that came after a case has had as long to arrive as the control's, made
  // next, in a state folder of its own: the records other than the control's.
  std::vector<nlohmann::json> RecordsBeforeControl() {
    const std::size_t before = Records().size();
    UseStateFolder("control-state");
    UseRestart(Recorder({"control"}));
    SendReportRecord record = DetailedCrash();
    Open(&record);
    EXPECT_TRUE(ZINScript::Press("SendReportNO"));
    EXPECT_TRUE(WaitDestroyed());
    EXPECT_TRUE(WaitForRecords(before + 1));
    std::vector<nlohmann::json> others;
    for (const nlohmann::json& record : Records()) {
      if (record["args"].size() != 2 || record["args"][1] != "control") {
        others.push_back(record);
      }
    }
    return others;
  }

  // The trace lines about restarts.
  std::vector<std::string> RestartLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : trace_.Lines()) {
      if (line.find("Application ") != std::string::npos &&
          line.find("restarted") != std::string::npos) {
        lines.push_back(line.substr(line.find("WATCHDOG ")));
      }
    }
    return lines;
  }

  std::string records_;
  ScopedEnv recordEnv_;
  std::optional<ScopedEnv> state_;
};

TEST_F(VendorRestartTest, aCrashDialogHasTheRowTickedAndTheDecisionRowMovesDown) {
  struct Case {
    const char* name;
    bool detailed, crash, named;
    const char16_t* title;  // none: no row
  };
  const Case cases[] = {
      {"detailed_crash", true, true, true, u"Restart Acme Draw"},
      {"plain_crash", false, true, true, u"Restart Acme Draw"},
      {"without_a_name", true, true, false, u"Restart the application"},
      {"a_session_has_none", true, false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseRestart(Recorder({}), c.named);
    SendReportRecord record = RecordBuilder().Detailed(c.detailed).Crash(c.crash).Build();
    Open(&record);
    const int b = c.detailed ? 3 : 1;
    const ZINScript::WidgetInfo restart = ZINScript::Inspect(kRestart);
    EXPECT_EQ(restart.exists, c.title != nullptr);
    const int decisions = c.title != nullptr ? b + 3 : b + 2;
    if (c.title != nullptr) {
      EXPECT_EQ(restart.title, c.title);
      EXPECT_EQ(restart.checkState, ZINDlg::kChecked);
      EXPECT_EQ(restart.row, b + 2);
      EXPECT_EQ(restart.column, 0);
      EXPECT_EQ(restart.columnsSpanned, 4);
      EXPECT_EQ(restart.justification, 30u);
    }
    EXPECT_EQ(ZINScript::Inspect("DoNotAskAgain").row, b + 1);
    for (const char* name :
         {"QRVSysWatchDogSendReportCmdVoid04Label", "SendReportNO", "SendReportYES"}) {
      EXPECT_EQ(ZINScript::Inspect(name).row, decisions) << name;
    }
    ASSERT_TRUE(ZINScript::Close(kDialogName));
    ASSERT_TRUE(WaitDestroyed());
    events_.clear();
    countdownCancelled.store(0);
  }
}

struct DecisionCase {
  const char* name;
  std::function<bool()> decide;
  bool sends;
};

void PrintTo(const DecisionCase& c, std::ostream* os) {
  *os << c.name;
}

class VendorRestartDecisionTest : public VendorRestartTest,
                                  public testing::WithParamInterface<DecisionCase> {};

TEST_P(VendorRestartDecisionTest, aPersonsDecisionRestartsTheProgramWithExactlyItsArguments) {
  const DecisionCase& c = GetParam();
  const std::vector<std::string> arguments = HostileArguments(tmp_);
  UseRestart(Recorder(arguments));
  SendReportRecord record = DetailedCrash();
  Open(&record);
  ASSERT_TRUE(c.decide());
  ASSERT_TRUE(WaitDestroyed());
  ASSERT_TRUE(WaitForRecords(1)) << testing::PrintToString(trace_.Lines());
  const std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const nlohmann::json& started = records[0];
  EXPECT_EQ(started["args"], nlohmann::json(Recorder(arguments)));
  for (const char* victim : {"victim-semicolon", "victim-substitution", "victim-backquote"}) {
    EXPECT_FALSE(PathExists(tmp_.Join(victim))) << victim;
  }
  // Apart from this process: its own session, the null device for its streams, nothing else.
  for (const char* stream : {"stdin", "stdout", "stderr"}) {
    EXPECT_EQ(started[stream], "null") << stream;
  }
#ifdef _WIN32
  EXPECT_EQ(started["console"], false);
#else
  EXPECT_EQ(started["sessionLeader"], true);
  EXPECT_EQ(started["descriptors"], nlohmann::json({0, 1, 2}));
#endif
  // When the dialog has ended: after its send, its last line.
  const std::vector<std::string> lines = trace_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("WATCHDOG Info: Application restarted: '" +
                              std::string(QRVSYS_RESTART_RECORDER) + "'"),
            std::string::npos)
      << lines.back();
  EXPECT_EQ(CallsOf("com").size(), c.sends ? 1u : 0u);
  EXPECT_EQ(record.status, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, VendorRestartDecisionTest,
    testing::Values(
        DecisionCase{"send_report_clicked", [] { return ZINScript::Press("SendReportYES"); }, true},
        DecisionCase{"do_not_send_clicked", [] { return ZINScript::Press("SendReportNO"); }, false},
        DecisionCase{"do_not_send_by_space",
                     [] { return ZINScript::KeyPress("SendReportNO", ZINScript::kSpace); }, false},
        DecisionCase{"send_report_by_space",
                     [] { return ZINScript::KeyPress("SendReportYES", ZINScript::kSpace); }, true}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

enum class Refusal { kUnticked, kCountdown, kWindowClose, kTwice, kMissingProgram };

struct RefusedRestartCase {
  const char* name;
  Refusal refusal;
  const char* warning;  // what the restart's trace line ends with; none: no line
};

void PrintTo(const RefusedRestartCase& c, std::ostream* os) {
  *os << c.name;
}

class VendorRestartRefusedTest : public VendorRestartTest,
                                 public testing::WithParamInterface<RefusedRestartCase> {
 protected:
  // One dialog through to its end, decided by `act` (nothing: the count decides).
  void Run(const std::function<void()>& act) {
    SendReportRecord record = DetailedCrash();
    Open(&record);
    act();
    ASSERT_TRUE(WaitDestroyed());
    events_.clear();
    countdownCancelled.store(0);
  }
};

TEST_P(VendorRestartRefusedTest, theProgramIsNotStarted) {
  const RefusedRestartCase& c = GetParam();
  UseRestart(Recorder({"refused"}));
  const auto declines = [] { EXPECT_TRUE(ZINScript::Press("SendReportNO")); };
  std::size_t started = 0;  // what the case starts before it is refused
  switch (c.refusal) {
    case Refusal::kUnticked:
      Run([] {
        EXPECT_TRUE(ZINScript::Toggle(kRestart));
        EXPECT_TRUE(ZINScript::Press("SendReportNO"));
      });
      break;
    case Refusal::kCountdown:
      Run([] {});
      break;
    case Refusal::kWindowClose:
      Run([] { EXPECT_TRUE(ZINScript::Close(kDialogName)); });
      break;
    case Refusal::kTwice:
      Run(declines);
      ASSERT_TRUE(WaitForRecords(1));
      started = 1;
      Run(declines);
      break;
    case Refusal::kMissingProgram:
      UseRestart({kMissingProgram, "refused"});
      Run(declines);
      break;
  }
  const std::vector<std::string> lines = RestartLines();
  if (c.warning == nullptr) {
    EXPECT_TRUE(lines.empty()) << lines.front();
  } else {
    ASSERT_EQ(lines.size(), started + 1);
    EXPECT_EQ(lines.back().rfind("WATCHDOG Warning: Application not restarted: '", 0), 0u)
        << lines.back();
    EXPECT_NE(lines.back().find(c.warning), std::string::npos) << lines.back();
  }
  std::size_t refusedRuns = 0;
  for (const nlohmann::json& record : RecordsBeforeControl()) {
    refusedRuns += record["args"].size() == 2 && record["args"][1] == "refused";
  }
  EXPECT_EQ(refusedRuns, started);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, VendorRestartRefusedTest,
    testing::Values(RefusedRestartCase{"unticked", Refusal::kUnticked, nullptr},
                    RefusedRestartCase{"the_countdowns_decision", Refusal::kCountdown, nullptr},
                    RefusedRestartCase{"a_window_close", Refusal::kWindowClose, nullptr},
                    RefusedRestartCase{"twice_within_ten_minutes", Refusal::kTwice,
                                       "' was restarted less than 10 minutes ago"},
                    RefusedRestartCase{"a_missing_program", Refusal::kMissingProgram,
                                       "' could not be started: "}),
    [](const testing::TestParamInfo<RefusedRestartCase>& info) {
      return std::string(info.param.name);
    });

// Ten minutes after a restart, the next one happens again.
TEST_F(VendorRestartTest, tenMinutesLaterTheProgramIsRestartedAgain) {
  UseRestart(Recorder({"again"}));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    SendReportRecord record = DetailedCrash();
    Open(&record);
    ASSERT_TRUE(ZINScript::Press("SendReportNO"));
    ASSERT_TRUE(WaitDestroyed());
    ASSERT_TRUE(WaitForRecords(run + 1));
    events_.clear();
    countdownCancelled.store(0);
    // The stamp of this restart, as if it were ten minutes and a second old.
    const std::filesystem::path folder =
        std::filesystem::path(tmp_.Join("state")) / "QRVSysIRSendReport";
    std::size_t stamps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("restart-", 0) == 0) {
        ++stamps;
        const long long when = std::stoll(ReadFile(entry.path().string()));
        ASSERT_TRUE(WriteFile(entry.path().string(), std::to_string(when - 601) + "\n"));
      }
    }
    EXPECT_EQ(stamps, 1u);
  }
  EXPECT_EQ(Records().size(), 2u);
  EXPECT_EQ(RestartLines().size(), 2u);
}

}  // namespace

namespace {

// With the outcome of a send, the dialog ends when the person has seen it: the restart follows
// that end, never the send's.
TEST_F(VendorRestartTest, afterAnOutcomeTheRestartFollowsItsClose) {
  nlohmann::json config;
  config["restart"] = Recorder({"after-outcome"});
  config["outcome"] = true;
  config["outcomeSeconds"] = 600;
  UseConfig(config.dump());
  SetCountdownStep(std::chrono::milliseconds(60000));
  SendReportRecord record = DetailedCrash();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(
      ZINScript::RunUntil([] { return ZINScript::Inspect("OutcomeClose").visible; }, kEventWaitMs));
  EXPECT_FALSE(trace_.Contains("Application restarted")) << "not while the outcome is up";
  ASSERT_TRUE(ZINScript::Press("OutcomeClose"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(trace_.Contains("Application restarted"));
  ASSERT_TRUE(WaitForRecords(1));
  EXPECT_EQ(Records()[0]["args"], nlohmann::json(Recorder({"after-outcome"})));
}

}  // namespace
