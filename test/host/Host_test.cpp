// SPDX-License-Identifier: MIT
// The host program end to end: its command line, its errors, and whole dialog lifecycles driven
// from outside the process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "HostRunner.h"
#include "HostTestCases.h"
#include "RecordBuilder.h"
#include "ScopedTempDir.h"
#include "SlowPreviewHost.h"

namespace {

class HostTest : public testing::Test {
 protected:
  HostEnv Env() const {
    HostEnv env = TempDirEnv(tmp_.path());
    env.insert(env.end(), {{"QRVSYS_TRACE_FILE", tmp_.Join("trace.log")},
                           {"QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR},
                           {"QRVSYS_RECORDING_FILE", tmp_.Join("calls.jsonl")},
                           {"ZIN_MSGCATALOG_PATH", tmp_.Join("none")}});
    return env;
  }
  ScopedTempDir tmp_;
};

struct Timing {
  std::string event;
  double ms = 0;
};

// The "timing <event> <ms>" lines of a run, in their order.
std::vector<Timing> Timings(const std::string& out) {
  std::vector<Timing> timings;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string word;
    Timing timing;
    if (fields >> word && word == "timing" && fields >> timing.event >> timing.ms) {
      timings.push_back(timing);
    }
  }
  return timings;
}

double TimingOf(const std::vector<Timing>& timings, const std::string& event) {
  for (const Timing& timing : timings) {
    if (timing.event == event) {
      return timing.ms;
    }
  }
  ADD_FAILURE() << "no timing " << event;
  return -1;
}

// Lines of `timings` whose event starts with `prefix`, as "event" strings.
std::vector<std::string> EventsStarting(const std::vector<Timing>& timings,
                                        const std::string& prefix) {
  std::vector<std::string> events;
  for (const Timing& timing : timings) {
    if (timing.event.rfind(prefix, 0) == 0) {
      events.push_back(timing.event);
    }
  }
  return events;
}

TEST_F(HostTest, malformedCommandLinesFailWithOneLineAndNoDialog) {
  ASSERT_TRUE(WriteFile(tmp_.Join("short.rec"), std::string(100, '\0')));
  const SendReportRecord record = RecordBuilder().Uuid("host-usage").Build();
  ASSERT_TRUE(WriteFile(tmp_.Join("good.rec"),
                        std::string(reinterpret_cast<const char*>(&record), sizeof record)));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
    int exitCode = 2;  // a usage error
  };
  const Case cases[] = {
      {"unknown_option", {"--frobnicate"}, "--frobnicate"},
      {"act_without_time", {"--act", "SendReportNO"}, "NAME@MS"},
      {"act_negative_time", {"--act", "SendReportNO@-5"}, "NAME@MS"},
      {"type_without_text", {"--type", "CommentEditor@100"}, "NAME@MS=TEXT"},
      {"type_without_time", {"--type", "CommentEditor=Saving"}, "NAME@MS=TEXT"},
      {"dump_without_time", {"--dump", tmp_.Join("tree.json")}, "FILE@MS"},
      {"screenshot_without_file", {"--screenshot", "@300"}, "FILE@MS"},
      {"missing_value", {"--uuid"}, "--uuid"},
      {"status_not_a_number", {"--status", "two"}, "--status"},
      {"status_not_decimal", {"--status", "0x2"}, "--status"},
      {"record_wrong_size", {"--record", tmp_.Join("short.rec")}, "100 bytes"},
      {"record_missing", {"--record", tmp_.Join("absent.rec")}, "absent.rec"},
      {"record_and_flags", {"--null-record", "--crash"}, "combined"},
      {"record_file_and_null_record",
       {"--record", tmp_.Join("good.rec"), "--null-record"},
       "--record and --null-record cannot be combined"},
      {"null_record_and_record_file",
       {"--null-record", "--record", tmp_.Join("good.rec")},
       "--record and --null-record cannot be combined"},
      {"uuid_too_long", {"--uuid", std::string(64, 'x')}, "--uuid"},
      {"library_missing", {"--library", tmp_.Join("nothing.so")}, "cannot load", 3},
      {"library_without_factory",
       {"--library", QRVSYS_TEST_NO_ENTRY_PLUGIN},
       "not the send-report dialog library",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = RunHost(c.args, Env());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("status"), std::string::npos);
    EXPECT_FALSE(PathExists(tmp_.Join("trace.log"))) << "a dialog was made";
  }
}

// Names in the host's own lines come from the command line, the file system and the loader: none
// reaches the terminal with a control character raw, each is escaped as the trace escapes it.
TEST_F(HostTest, theHostsOwnLinesEscapeControlCharactersAsTheTraceDoes) {
  // ESC with a colour, BEL, and the C1 control CSI (U+009B) in UTF-8.
  const std::string hostile = "x\x1b[31m\x07\xc2\x9b";
  const std::string shown = "x\\x1b[31m\\x07\\u009b";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string mentions;  // in the one line on standard error, or on standard output
    bool onOutput;
  };
  const Case cases[] = {
      {"record_file",
       {"--record", tmp_.Join("record-" + hostile + ".rec")},
       "QRVSysWatchDogHost: cannot read the record file '" + tmp_.Join("record-" + shown + ".rec") +
           "': ",
       false},
      {"dialog_library",
       {"--library", tmp_.Join("library-" + hostile + ".so")},
       "QRVSysWatchDogHost: cannot load the dialog library: ",
       false},
      {"dialog_library_name", {"--library", tmp_.Join("library-" + hostile + ".so")}, shown, false},
      {"send_pending_plugin",
       {"--send-pending", "--comm-plugin", "plugin-" + hostile},
       "QRVSysWatchDogHost: no entry point 'QRVSysIRSendReportSendPending' in the plug-in "
       "'plugin-" +
           shown + "'\n",
       false},
      {"unknown_option", {"--" + hostile}, "unknown option '--" + shown + "'", false},
      {"act_target",
       {"--act", "target-" + hostile + "@100", "--act", "SendReportNO@300"},
       "QRVSysWatchDogHost: nothing named 'target-" + shown + "' to act on\n",
       false},
      {"type_target",
       {"--type", "target-" + hostile + "@100=x", "--act", "SendReportNO@300"},
       "QRVSysWatchDogHost: no editor named 'target-" + shown + "' to type into\n",
       false},
      {"act_timing",
       {"--act", "target-" + hostile + "@100", "--act", "SendReportNO@300", "--timings"},
       "timing act:target-" + shown + " ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = RunHost(c.args, Env());
    const std::string& text = c.onOutput ? run.out : run.err;
    EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    for (const std::string& raw :
         {std::string("\x1b"), std::string("\x07"), std::string("\xc2\x9b")}) {
      EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find(raw), std::string::npos) << run.out;
    }
  }
}

// Nothing but a regular file is read as a record: a FIFO or a pipe would hold the read until a
// writer came, and a device is no record.
TEST_F(HostTest, recordFileThatIsNotARegularFileIsRefusedAtOnce) {
  for (const NotARegularFile& c : NotRegularRecordFiles(tmp_)) {
    SCOPED_TRACE(c.name);
    // A host that waits in open() is killed by the timeout, and fails here.
    const HostRun run = RunHost({"--record", c.path}, Env(), 20);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "QRVSysWatchDogHost: cannot read the record file '" + c.path +
                           "': not a regular file\n");
    EXPECT_EQ(run.out, "");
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

// A record file whose path is longer than Windows' plain paths may be and whose name holds a
// character beyond the Basic Multilingual Plane and one beyond ASCII is read and written back.
TEST_F(HostTest, recordFileOfALongNonBmpPathIsReadAndWrittenBack) {
  const std::string file = DeepDirectory(tmp_, 300) + "/record-\xF0\x9F\x98\x80-\xC3\xBC.rec";
  const SendReportRecord record = RecordBuilder().Uuid("host-deep").Build();
  ASSERT_TRUE(WriteFile(OpenableName(file),
                        std::string(reinterpret_cast<const char*>(&record), sizeof record)));

  const HostRun run = RunHost({"--record", file, "--act", "SendReportNO@300"}, Env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("cannot write the record back"), std::string::npos) << run.err;
  const std::string back = ReadFile(OpenableName(file));
  ASSERT_EQ(back.size(), sizeof(SendReportRecord));
  SendReportRecord written;
  std::memcpy(&written, back.data(), sizeof written);
  EXPECT_EQ(written.status, 4u);
  EXPECT_STREQ(written.uuid, "host-deep");
}

// The status goes back only to the file that was read: a name swapped while the dialog is up, for
// another record, a FIFO (which would hold the open for ever) or a link to another file, is left
// alone.
TEST_F(HostTest, recordFileSwappedDuringTheRunIsNotWrittenThrough) {
  const SendReportRecord record = RecordBuilder().Uuid("host-swap").Build();
  const std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
  std::vector<RecordSwap> cases = {{"another_record",
                                    [](const std::string& file, const std::string& other) {
                                      std::error_code error;
                                      std::filesystem::rename(other, file, error);
                                      ASSERT_FALSE(error) << error.message();
                                    },
                                    true}};
  for (RecordSwap& swap : SystemRecordSwaps()) {
    cases.push_back(std::move(swap));
  }
  for (const RecordSwap& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tmp_.Join(c.name + ".rec");
    const std::string other = tmp_.Join(c.name + "-other.rec");
    const std::string trace = tmp_.Join("trace.log");
    ASSERT_TRUE(WriteFile(file, bytes));
    ASSERT_TRUE(WriteFile(other, bytes));
    std::remove(trace.c_str());
    // A host that waits in the final open is killed by the timeout, and fails here.
    HostRun run;
    std::thread host([&] {
      run = RunHost({"--record", file, "--act", "SendReportNO@1000"}, Env(), 20);
    });
    // The dialog's first trace line comes after the record was read.
    for (int i = 0; i < 1000 && !PathExists(trace); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(PathExists(trace)) << "no dialog";
    c.swap(file, other);
    host.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("cannot write the record back to '" + file + "'"), std::string::npos)
        << run.err;
    EXPECT_TRUE(ReadFile(c.otherNowAtTheName ? file : other) == bytes)
        << "another file was written";
  }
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
  const nlohmann::json tree =
      nlohmann::json::parse(ReadFile(tmp_.Join("tree.json")), nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(tree.is_discarded()) << ReadFile(tmp_.Join("tree.json"));
  EXPECT_TRUE(tree.is_object());
  EXPECT_NE(ReadFile(tmp_.Join("tree.json")).find("AutoAnalyze"), std::string::npos);
  EXPECT_NE(ReadFile(tmp_.Join("tree.json")).find("SendReportYES"), std::string::npos);
}

// A file the host is asked to write that cannot be written is said at once and never holds up the
// dialog: it runs to its end, the record goes back, and the exit code tells the caller.
TEST_F(HostTest, anOutputFileThatCannotBeWrittenIsReportedAndTheDialogRunsToItsEnd) {
  ASSERT_TRUE(std::filesystem::create_directory(tmp_.Join("a-folder")));
  std::vector<UnwritableOutput> cases = {
      {"missing_folder", tmp_.Join("missing/out"), nullptr, ""},
      {"directory_at_the_name", tmp_.Join("a-folder"), nullptr, ""},
      {"missing_folder_whose_name_holds_an_escape", tmp_.Join("gone-\x1b[2J/out"), nullptr, ""}};
  for (UnwritableOutput& c : SystemUnwritableOutputs(tmp_)) {
    cases.push_back(std::move(c));
  }
  const SendReportRecord record = RecordBuilder().Uuid("host-output").Build();
  const std::string file = tmp_.Join("request.rec");
  for (const UnwritableOutput& c : cases) {
    for (const std::string option : {"dump", "screenshot"}) {
      if (c.dumpOnly && option != "dump") {
        continue;
      }
      SCOPED_TRACE(c.name + " " + option);
      ASSERT_TRUE(
          WriteFile(file, std::string(reinterpret_cast<const char*>(&record), sizeof record)));
      // A host that waits on the file is killed by the timeout, and fails here.
      const HostRun run =
          RunHost({"--record", file, "--" + option, c.path + "@200", "--act", "SendReportNO@400"},
                  Env(), 30);
      EXPECT_EQ(run.exitCode, 5) << run.err;
      // The name as every line of the host shows it, its controls escaped.
      std::string shown = c.path;
      for (std::size_t at = shown.find('\x1b'); at != std::string::npos; at = shown.find('\x1b')) {
        shown.replace(at, 1, "\\x1b");
      }
      const std::string line =
          "QRVSysWatchDogHost: no " + option + " written to '" + shown + "': " + c.why;
      const std::size_t at = run.err.find(line);
      EXPECT_NE(at, std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("no " + option + " written", at + line.size()), std::string::npos)
          << run.err;
      EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
      SendReportRecord written{};
      const std::string back = ReadFile(file);
      ASSERT_EQ(back.size(), sizeof written);
      std::memcpy(&written, back.data(), sizeof written);
      EXPECT_EQ(written.status, 4u);
    }
  }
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
  EXPECT_NE(run.out.find("status 4"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("nothing named"), std::string::npos) << run.err;
  // The act that opened the notice returns once a later act has dismissed it; only that act
  // blocked.
  const std::vector<Timing> timings = Timings(run.out);
  EXPECT_EQ(EventsStarting(timings, "act"),
            (std::vector<std::string>{"act:PrivacyPolicy", "act:DoPrivacyPolicyMessage",
                                      "act-done:PrivacyPolicy", "act:SendReportNO"}))
      << run.out;
  EXPECT_GE(TimingOf(timings, "act-done:PrivacyPolicy"),
            TimingOf(timings, "act:DoPrivacyPolicyMessage"));
  EXPECT_LT(TimingOf(timings, "act-done:PrivacyPolicy"), TimingOf(timings, "act:SendReportNO"));
}

// A close that reaches the dialog while the privacy notice is up dismisses the notice and then
// does what a close does there (Do Not Send is the default: it declines): the dialog goes, the
// record is written back with its status and the process ends.
TEST_F(HostTest, aCloseWhileThePrivacyNoticeIsUpEndsTheDialogAndTheProcess) {
  const SendReportRecord record =
      RecordBuilder().Uuid("host-notice").CommPlugin("QRVSysTestComPlugin").Build();
  const std::string file = tmp_.Join("request.rec");
  ASSERT_TRUE(WriteFile(file, std::string(reinterpret_cast<const char*>(&record), sizeof record)));
  const HostRun run =
      RunHost({"--record", file, "--act", "PrivacyPolicy@200", "--act", "close@600", "--timings"},
              Env(), 30);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
  const std::vector<Timing> timings = Timings(run.out);
  std::vector<std::string> events;
  for (const Timing& timing : timings) {
    if (timing.event != "shown" && timing.event != "stall-max") {
      events.push_back(timing.event);
    }
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{"act:PrivacyPolicy", "act:close", "act-done:PrivacyPolicy",
                                      "destroy-requested", "destroyed"}))
      << run.out;
  const std::string back = ReadFile(file);
  ASSERT_EQ(back.size(), sizeof(SendReportRecord));
  SendReportRecord written;
  std::memcpy(&written, back.data(), sizeof written);
  EXPECT_EQ(written.status, 4u);
  EXPECT_EQ(ReadFile(tmp_.Join("calls.jsonl")).find("\"entry\":\"com\""), std::string::npos)
      << "declined: nothing sent";
}

// Acts fire in time order, those at the same time in command-line order, each at its time and
// never before it (a coarse timer is off by up to 5 %, which near a countdown boundary decides
// which side of it an act lands). The waits of 2,048 and 2,099 ms are where Qt's default single
// shots turn coarse.
TEST_F(HostTest, scriptedActsRunInTheirOrderAtTheirTime) {
  struct Act {
    const char* name;
    int atMs;
  };
  const Act given[] = {{"AutoAnalyze", 2600},   {"AutoAnalyze", 300},    {"DoNotAskAgain", 300},
                       {"AutoAnalyze", 302},    {"DoNotAskAgain", 2350}, {"AutoAnalyze", 2351},
                       {"DoNotAskAgain", 2600}, {"SendReportNO", 4699}};
  const Act expected[] = {{"AutoAnalyze", 300},    {"DoNotAskAgain", 300}, {"AutoAnalyze", 302},
                          {"DoNotAskAgain", 2350}, {"AutoAnalyze", 2351},  {"AutoAnalyze", 2600},
                          {"DoNotAskAgain", 2600}, {"SendReportNO", 4699}};
  std::vector<std::string> args = {"--detailed", "--crash", "--timings"};
  for (const Act& act : given) {
    args.insert(args.end(), {"--act", std::string(act.name) + "@" + std::to_string(act.atMs)});
  }
  const HostRun run = RunHost(args, Env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("nothing named"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("status 4"), std::string::npos) << run.out;

  const std::vector<Timing> timings = Timings(run.out);
  const double shown = TimingOf(timings, "shown");
  std::vector<Timing> acts;
  for (const Timing& timing : timings) {
    if (timing.event.rfind("act", 0) == 0) {
      acts.push_back(timing);
    }
  }
  ASSERT_EQ(acts.size(), std::size(expected)) << run.out;
  // Lateness allowed for a loaded machine; an act that came early is a fault whatever the load.
  constexpr double kToleranceMs = 50;
  for (std::size_t i = 0; i < acts.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + expected[i].name + "@" +
                 std::to_string(expected[i].atMs));
    EXPECT_EQ(acts[i].event, std::string("act:") + expected[i].name) << run.out;
    // Timings count from the factory call, acts from its return ("shown"); both are printed to
    // a tenth of a millisecond.
    EXPECT_GE(acts[i].ms - shown, expected[i].atMs - 0.1) << run.out;
    EXPECT_LE(acts[i].ms - shown, expected[i].atMs + kToleranceMs) << run.out;
  }
}

// Every --dump and --screenshot is written, each in its place: at its time and, among the steps
// due at the same time, in command-line order.
TEST_F(HostTest, everyDumpAndScreenshotIsWrittenInItsPlace) {
  const HostRun run =
      RunHost({"--detailed", "--crash", "--dump", tmp_.Join("before.json@300"), "--screenshot",
               tmp_.Join("before.png@300"), "--act", "AutoAnalyze@300", "--dump",
               tmp_.Join("after.json@300"), "--screenshot", tmp_.Join("after.png@300"), "--dump",
               tmp_.Join("again.json@400"), "--act", "close@600"},
              Env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("no screenshot"), std::string::npos) << run.err;
  for (const char* png : {"before.png", "after.png"}) {
    SCOPED_TRACE(png);
    const std::string bytes = ReadFile(tmp_.Join(png));
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
  }
  auto autoAnalyzeState = [&](const char* dump) {
    const nlohmann::json tree =
        nlohmann::json::parse(ReadFile(tmp_.Join(dump)), nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(tree.is_object()) << dump;
    const nlohmann::json widgets =
        tree.is_object() ? tree.value("widgets", nlohmann::json::array()) : nlohmann::json::array();
    for (const nlohmann::json& widget : widgets) {
      if (widget.is_object() && widget.value("name", "") == "AutoAnalyze" &&
          widget.contains("checkState") && widget["checkState"].is_number()) {
        return widget["checkState"].get<int>();
      }
    }
    ADD_FAILURE() << dump << " has no AutoAnalyze:\n" << ReadFile(tmp_.Join(dump));
    return -1;
  };
  // The act between them toggled the check button, in the tree and on screen.
  const int before = autoAnalyzeState("before.json");
  const int after = autoAnalyzeState("after.json");
  EXPECT_NE(before, after);
  EXPECT_EQ(autoAnalyzeState("again.json"), after);
  if (const std::string why = ScreenshotLimitation(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  EXPECT_NE(ReadFile(tmp_.Join("before.png")), ReadFile(tmp_.Join("after.png")));
}

TEST_F(HostTest, helpPrintsTheUsageAndDoesNothingElse) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--help"}, {"--detailed", "--help"}, {"--help", "--record", tmp_.Join("absent.rec")}};
  for (const std::vector<std::string>& args : commandLines) {
    SCOPED_TRACE(args.size());
    const HostRun run = RunHost(args, Env());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: QRVSysWatchDogHost ", 0), 0u) << run.out;
    for (const char* option :
         {"--record FILE", "--null-record", "--detailed", "--crash", "--uuid ID", "--report PATH",
          "--comm-plugin NAME", "--server URL", "--status N", "--library PATH", "--act NAME@MS",
          "--screenshot FILE.png@MS", "--dump FILE@MS", "--timings", "--help", "act-done:NAME",
          "one RECORD at most", "Exit codes: 0 ", "\n            5 "}) {
      EXPECT_NE(run.out.find(option), std::string::npos) << option << "\n" << run.out;
    }
    EXPECT_FALSE(PathExists(tmp_.Join("trace.log"))) << "a dialog was made";
  }
}

}  // namespace

namespace {

// The largest lateness of the interface thread's heartbeat, from the host's --timings lines.
double StallMax(const std::string& out) {
  const std::string key = "timing stall-max ";
  const std::size_t at = out.find(key);
  return at == std::string::npos ? -1 : std::stod(out.substr(at + key.size()));
}

// A preview folder that takes a while to remove is removed once the dialog has gone, off the
// interface thread, and the host ends only after it has gone: nothing of the report is left.
TEST_F(HostTest, aPreviewSlowToRemoveGoesAfterTheDialogAndBeforeTheHostEnds) {
  SlowPreviewHost slow(tmp_, Env());
  ASSERT_TRUE(slow.Started());
  ASSERT_TRUE(slow.FillAndDecide()) << slow.Host().OutSoFar();
  EXPECT_TRUE(slow.FolderOutlivedTheDialog()) << "removed before the dialog had gone";
  const HostRun run = slow.Host().Wait(120);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
  EXPECT_FALSE(PathExists(slow.Folder())) << "the unpacked report was left behind";
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
}

// A plug-in that takes a second: the heartbeat shows the interface thread was never held up for
// anything like it, and the line is there for every run with --timings.
TEST_F(HostTest, stallMaxShowsTheWindowNeverFrozeWhileASlowPluginSends) {
  auto env = Env();
  env.emplace_back("QRVSYS_RECORDING_DELAY_MS", "1000");
  const HostRun run = RunHost({"--report", tmp_.Join("r.zip"), "--comm-plugin",
                               "QRVSysTestComPlugin", "--act", "SendReportYES@100", "--timings"},
                              env);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const double stall = StallMax(run.out);
  ASSERT_GE(stall, 0) << run.out;
  EXPECT_LT(stall, 500) << run.out;
  EXPECT_NE(ReadFile(tmp_.Join("calls.jsonl")).find("\"entry\":\"com\""), std::string::npos);
}

}  // namespace

namespace {

// Without a runtime folder and on the offscreen platform, a run's standard error is empty: Qt's
// notices of such an environment are not printed (the trace went to its file).
TEST_F(HostTest, standardErrorHoldsNoNoticeOfAnUnusualEnvironment) {
  HostEnv env = Env();
  env.push_back({"XDG_RUNTIME_DIR", ""});
  const HostRun run = RunHost({"--detailed", "--crash", "--act", "close@300"}, env);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("status 4"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(ReadFile(tmp_.Join("trace.log")).find("WATCHDOG"), std::string::npos);
}

}  // namespace

namespace {

// --send-pending with a plug-in named by a file name: a Warning of the trace says the library
// was not found, where it was looked for and the name to give, before the host's error line.
TEST_F(HostTest, sendPendingExplainsAPluginThatIsNotFound) {
  struct Case {
    const char* name;
    const char* plugin;
    const char* hint;
  };
  const Case cases[] = {
      {"misspelt", "QRVSysIRSendReportHtp", nullptr},
      {"file_name", "libQRVSysIRSendReportHttp.so", "as 'QRVSysIRSendReportHttp'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(tmp_.Join("trace.log").c_str());
    const HostRun run = RunHost({"--send-pending", "--comm-plugin", c.plugin}, Env());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("no entry point 'QRVSysIRSendReportSendPending' in the plug-in '" +
                           std::string(c.plugin) + "'"),
              std::string::npos)
        << run.err;
    const std::string trace = ReadFile(tmp_.Join("trace.log"));
    EXPECT_NE(trace.find("WATCHDOG Warning: Plug-in library '" + std::string(c.plugin) +
                         "' not found: no "),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(QRVSYS_TEST_PLUGIN_DIR), std::string::npos) << "the folders searched";
    EXPECT_TRUE(c.hint == nullptr || trace.find(c.hint) != std::string::npos) << trace;
  }
}

}  // namespace
