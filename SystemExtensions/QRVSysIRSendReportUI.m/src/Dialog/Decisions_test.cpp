#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "DialogTestFixture.h"

namespace {

constexpr const char* kServer = "https://reports.example.test/upload";

struct SendCase {
  const char* label;
  bool detailed;
  bool crash;
  bool untickAutoAnalyze;
  int pluginResult;
  int expectedFlags;
  bool archiveRemoved;
  bool analysisCalled;
};

// Shown in the listed test names as its label, not as its bytes.
void PrintTo(const SendCase& c, std::ostream* os) {
  *os << c.label;
}

class SendReportTest : public DialogTest, public testing::WithParamInterface<SendCase> {};

TEST_P(SendReportTest, sendsWithFlagsAndKeepsOrRemovesTheArchive) {
  const SendCase& c = GetParam();
  ScopedEnv result("QRVSYS_RECORDING_RESULT", std::to_string(c.pluginResult));
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "PK-not-really"));
  SendReportRecord record = RecordBuilder()
                                .Detailed(c.detailed)
                                .Crash(c.crash)
                                .Uuid("u-42")
                                .ReportPath(archive)
                                .CommPlugin(kRecordingPlugin)
                                .ServerUrl(kServer)
                                .Build();
  Open(&record);
  if (c.untickAutoAnalyze) {
    ASSERT_TRUE(ZINScript::Toggle("AutoAnalyze"));
  }
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  // Both decision buttons are greyed at once, before the dialog goes.
  EXPECT_FALSE(ZINScript::Inspect("SendReportNO").sensitive);
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
  ASSERT_TRUE(WaitDestroyed());

  const auto sends = CallsOf("com");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].arg1, u"https://reports.example.test/upload");
  EXPECT_EQ(sends[0].arg2, u"u-42");
  EXPECT_EQ(sends[0].arg3, ZINUtf8ToUtf16(archive));
  EXPECT_EQ(sends[0].number, c.expectedFlags);
  EXPECT_EQ(PathExists(archive), !c.archiveRemoved);
  EXPECT_EQ(record.status, 4u);

  std::vector<std::string> info;
  for (const std::string& m : trace_.Messages("Info")) {
    if (m.rfind("File '", 0) == 0)
      info.push_back(m);
  }
  std::vector<std::string> expected;
  if (c.pluginResult == 0) {
    expected.push_back("File '" + archive + "' successfully sent (URL:'" + kServer + "')");
    if (c.archiveRemoved) {
      expected.push_back("File '" + archive + "' successfully erased from disk");
    }
  }
  EXPECT_EQ(info, expected);

  const auto analyses = CallsOf("analysis");
  ASSERT_EQ(analyses.size(), c.analysisCalled ? 1u : 0u);
  if (c.analysisCalled) {
    EXPECT_EQ(analyses[0].arg1, u"u-42");
    EXPECT_EQ(analyses[0].arg2, ZINUtf8ToUtf16(archive));
    EXPECT_EQ(analyses[0].arg3, u"https://reports.example.test/upload");
    EXPECT_EQ(analyses[0].number, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SendReportTest,
    testing::Values(
        SendCase{"plain_sent_removes_archive", false, false, false, 0, 0x10, true, false},
        SendCase{"plain_crash_flags", false, true, false, 0, 0x110, true, false},
        SendCase{"detailed_session_sent_removes", true, false, false, 0, 0x0, true, false},
        SendCase{"detailed_crash_keeps_for_analysis", true, true, false, 0, 0x100, false, true},
        SendCase{"detailed_crash_unticked_removes", true, true, true, 0, 0x100, true, false},
        SendCase{"refused_keeps_archive", false, false, false, 7, 0x10, false, false},
        SendCase{"refused_detailed_crash_still_analyses", true, true, false, -1, 0x100, false,
                 true}),
    [](const testing::TestParamInfo<SendCase>& info) { return std::string(info.param.label); });

TEST_F(DialogTest, doNotSendNeverCallsTheCommunicationPluginButAnalysesWhenTicked) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "data"));
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Crash(true)
                                .ReportPath(archive)
                                .CommPlugin(kRecordingPlugin)
                                .Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty());
  EXPECT_EQ(CallsOf("analysis").size(), 1u);
  EXPECT_TRUE(PathExists(archive));
  EXPECT_EQ(record.status, 4u);
}

TEST_F(DialogTest, statusOtherThanAwaitingIsLeftAlone) {
  for (std::uint32_t status : {0u, 3u, 4u, 0xffffffffu}) {
    SCOPED_TRACE(status);
    events_.clear();
    SendReportRecord record = RecordBuilder().Status(status).Build();
    Open(&record);
    ASSERT_TRUE(ZINScript::Press("SendReportNO"));
    ASSERT_TRUE(WaitDestroyed());
    EXPECT_EQ(record.status, status);
  }
}

TEST_F(DialogTest, windowCloseSendsWhenSendReportIsTheDefault) {
  // A remembered Send Report makes Send Report the default.
  PlantRememberedSend();
  SendReportRecord record =
      RecordBuilder().ReportPath(tmp_.Join("r.zip")).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Inspect("SendReportYES").isDefault);
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_EQ(record.status, 4u);
  EXPECT_GE(DestructionRequests(), 1);
}

// Closing the window while Do Not Send is the default declines as Do Not Send does, so the
// countdown thread is joined before the dialog goes and the choice is saved or forgotten.
TEST_F(DialogTest, windowCloseDeclinesWhenDoNotSendIsTheDefault) {
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "data"));
  SetCountdownStep(std::chrono::milliseconds(1000));  // the thread is asleep at the close
  SendReportRecord record =
      RecordBuilder().ReportPath(archive).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty());
  EXPECT_EQ(record.status, 4u);
  EXPECT_TRUE(PathExists(archive));
  EXPECT_TRUE(IsCountdownCancelled());
}

TEST_F(DialogTest, closeAfterADecisionOnlyRequestsDestruction) {
  SendReportRecord record = RecordBuilder().CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  // Press and close within one handler turn: the close finds the dialog finished.
  ZINScript::Post(0, [] {
    ZINScript::Press("SendReportYES");
    ZINScript::Close(kDialogName);
  });
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
  EXPECT_EQ(record.status, 4u);
}

TEST_F(DialogTest, nullRecordUsesTheFallbackAndLeavesTheApplicationRunning) {
  auto* app = dynamic_cast<ZINInteractiveApplication*>(ZINApplication::MainApplication());
  ASSERT_NE(app, nullptr);
  const int destroysBefore = app->GetDestroyCount();
  Open(nullptr);
  EXPECT_TRUE(ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor").exists);
  EXPECT_EQ(ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor").title, u"");
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
  const auto errors = trace_.Messages("Error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("not found in 'TODO'"), std::string::npos);
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(app->GetDestroyCount(), destroysBefore);
}

TEST_F(DialogTest, hostRecordEndsTheApplicationWhenTheDialogGoes) {
  auto* app = dynamic_cast<ZINInteractiveApplication*>(ZINApplication::MainApplication());
  const int destroysBefore = app->GetDestroyCount();
  SendReportRecord record = RecordBuilder().Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(app->GetDestroyCount(), destroysBefore + 1);
}

struct RedactionCase {
  const char* name;
  const char* address;
  const char* shown;
};

void PrintTo(const RedactionCase& redaction, std::ostream* out) {
  *out << redaction.name;
}

class ServerAddressTraceTest : public DialogTest,
                               public testing::WithParamInterface<RedactionCase> {};

// Every form in which libcurl finds credentials, a query or a fragment is masked in the trace;
// the plug-in still gets the address as given.
TEST_P(ServerAddressTraceTest, credentialsQueryAndFragmentAreNeverTraced) {
  SendReportRecord record = RecordBuilder()
                                .ReportPath(tmp_.Join("r.zip"))
                                .CommPlugin(kRecordingPlugin)
                                .ServerUrl(GetParam().address)
                                .Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(WaitDestroyed());
  ASSERT_EQ(CallsOf("com").size(), 1u);
  EXPECT_EQ(CallsOf("com")[0].arg1, ZINUtf8ToUtf16(GetParam().address));
  EXPECT_FALSE(trace_.Contains("s3cret"));
  EXPECT_TRUE(trace_.Contains(std::string("(URL:'") + GetParam().shown + "')"));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ServerAddressTraceTest,
    testing::Values(
        RedactionCase{"user_and_password", "https://alice:s3cret@reports.example.test/up",
                      "https://***@reports.example.test/up"},
        RedactionCase{"one_slash", "http:/alice:s3cret@reports.example.test/up",
                      "http://***@reports.example.test/up"},
        RedactionCase{"three_slashes", "http:///alice:s3cret@reports.example.test/up",
                      "http://***@reports.example.test/up"},
        RedactionCase{"no_scheme", "alice:s3cret@reports.example.test/up",
                      "http://***@reports.example.test/up"},
        // A token in the query was shown in the clear before; it is as secret as a password.
        RedactionCase{"query_token", "https://reports.example.test/up?token=s3cret",
                      "https://reports.example.test/up?***"},
        RedactionCase{"fragment", "https://reports.example.test/up#s3cret",
                      "https://reports.example.test/up#***"},
        RedactionCase{"unparsable", "http://alice:s3cret@reports.example.test:99999/",
                      "<unparsable address>"}),
    [](const testing::TestParamInfo<RedactionCase>& info) { return std::string(info.param.name); });

// Record strings without a terminator are read to the end of their field, never beyond; a path
// that fills its field with its terminator reaches the plug-in uncut.
TEST_F(DialogTest, unterminatedAndFullLengthFieldsAreReadWithinTheirField) {
  SendReportRecord record = RecordBuilder().CommPlugin(kRecordingPlugin).Build();
  std::memset(record.uuid, 'u', sizeof record.uuid);
  std::memset(record.reserved80, 'X', sizeof record.reserved80);
  std::string longPath = tmp_.path() + "/";
  longPath += std::string(sizeof record.reportPath - 1 - longPath.size(), 'p');
  SetField(record.reportPath, longPath);
  std::memset(record.serverUrl, 's', sizeof record.serverUrl);
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));
  ASSERT_TRUE(WaitDestroyed());
  const auto sends = CallsOf("com");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].arg2, std::u16string(63, u'u'));
  EXPECT_EQ(sends[0].arg3, ZINUtf8ToUtf16(longPath));
  // A server address without its terminator would be cut into another address: none is used.
  EXPECT_EQ(sends[0].arg1, u"");
}

// An archive path that fills its whole field without a terminator would be cut by one unit, and
// the cut path can name another file. The dialog acts on no path then: the other file survives.
TEST_F(DialogTest, unterminatedReportPathNeverActsOnTheFileItsCutFormNames) {
  std::string victim = tmp_.path();
  while (victim.size() + 201 < sizeof(SendReportRecord::reportPath) - 1) {
    victim += "/" + std::string(200, 'd');
    ASSERT_TRUE(MakePrivateDirectory(victim));
  }
  victim += "/" + std::string(sizeof(SendReportRecord::reportPath) - 2 - victim.size(), 'v');
  ASSERT_EQ(victim.size(), sizeof(SendReportRecord::reportPath) - 1);
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  SendReportRecord record = RecordBuilder().CommPlugin(kRecordingPlugin).Build();
  std::memcpy(record.reportPath, (victim + "x").data(), sizeof record.reportPath);  // no NUL
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportYES"));  // the plug-in reports success
  ASSERT_TRUE(WaitDestroyed());
  ASSERT_EQ(CallsOf("com").size(), 1u);
  EXPECT_EQ(CallsOf("com")[0].arg3, u"");
  EXPECT_EQ(ReadFile(victim), "unmodified");
}

}  // namespace

namespace {

// The analysis runs on a worker: the row says so, the window waits for it, and Finish's last
// steps follow once it has returned.
TEST_F(DialogTest, theAnalysisRunsWhileTheRowSaysSoAndTheWindowWaitsForIt) {
  PluginGate gate(tmp_);
  const std::string archive = tmp_.Join("report.zip");
  ASSERT_TRUE(WriteFile(archive, "data"));
  SendReportRecord record = RecordBuilder()
                                .Detailed(true)
                                .Crash(true)
                                .ReportPath(archive)
                                .CommPlugin(kRecordingPlugin)
                                .Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return CallsOf("analysis").size() == 1u; }, kEventWaitMs));
  EXPECT_EQ(ZINScript::Inspect("SendStatus").title, u"Preparing the full report...");
  EXPECT_TRUE(ZINScript::Inspect("SendProgress").visible);
  EXPECT_EQ(ZINScript::Inspect("SendProgress").progressTotal, 0u);
  EXPECT_FALSE(ZINScript::Inspect("SendCancel").exists);
  EXPECT_EQ(record.status, 4u) << "the steps before the analysis have run";
  // Neither a close nor a key decides or ends anything meanwhile.
  ASSERT_TRUE(ZINScript::Close(kDialogName));
  ZINScript::RunFor(50);
  EXPECT_EQ(DestructionRequests(), 0);
  EXPECT_FALSE(Destroyed());
  gate.Pass();
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("analysis").size(), 1u);
  EXPECT_TRUE(CallsOf("com").empty());
  EXPECT_EQ(DestructionRequests(), 1);
}

}  // namespace
