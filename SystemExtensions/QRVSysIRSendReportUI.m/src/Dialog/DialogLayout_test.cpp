#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>

#include "DialogTestFixture.h"
#include "ZINFramework/ZINDialog.h"

namespace {

struct Cell {
  const char* name;
  int row, column, columnsSpanned;
  std::uint32_t justification;
};

struct LayoutCase {
  const char* label;
  bool detailed;
  bool crash;
  int lastRow;
  bool autoAnalyzeChecked;
};

// Shown in the listed test names as its label, not as its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.label;
}

class DialogLayoutTest : public DialogTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(DialogLayoutTest, placesEveryWidgetWithItsDefaultTextAndState) {
  const LayoutCase& c = GetParam();
  SendReportRecord record = RecordBuilder()
                                .Detailed(c.detailed)
                                .Crash(c.crash)
                                .Uuid("1234-abcd")
                                .CommPlugin(kRecordingPlugin)
                                .ReportPath(tmp_.Join("report.zip"))
                                .Build();
  Open(&record);

  const int b = c.detailed ? 3 : 1;
  std::vector<Cell> cells = {
      {"QRVSysWatchDogSendReportCmdPanelInfoLabel", 0, 0, 1, 30},
      {"QRVSysWatchDogSendReportCmdPanelInfoEditor", 0, 1, 3, 30},
      {"QRVSysWatchDogSendReportCmdVoid00Label", b, 0, 1, 2},
      {"QRVSysWatchDogSendReportCmdVoid01Label", b, 1, 1, 2},
      {"PreviewContent", b, 2, 1, 2},
      {"PrivacyPolicy", b, 3, 1, 2},
      {"DoNotAskAgain", b + 1, 0, 4, 30},
      {"QRVSysWatchDogSendReportCmdVoid04Label", b + 2, 0, 1, 2},
      {"SendReportNO", b + 2, 1, 2, 30},
      {"SendReportYES", b + 2, 3, 1, 30},
  };
  if (c.detailed) {
    cells.push_back({"QRVSysWatchDogSendReportCmdUuidLabel", 1, 0, 1, 2});
    cells.push_back({"QRVSysWatchDogSendReportCmdUuidEditor", 1, 1, 2, 30});
    cells.push_back({"AutoAnalyze", 2, 0, 4, 30});
  }
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.name);
    const ZINScript::WidgetInfo info = ZINScript::Inspect(cell.name);
    ASSERT_TRUE(info.exists);
    EXPECT_EQ(info.row, cell.row);
    EXPECT_EQ(info.column, cell.column);
    EXPECT_EQ(info.columnsSpanned, cell.columnsSpanned);
    EXPECT_EQ(info.rowsSpanned, 1);
    EXPECT_EQ(info.justification, cell.justification);
    EXPECT_LE(info.row, c.lastRow);
  }
  EXPECT_EQ(ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidLabel").exists, c.detailed);
  EXPECT_EQ(ZINScript::Inspect("AutoAnalyze").exists, c.detailed);

  EXPECT_EQ(ZINScript::Inspect(kDialogName).title,
            u"(Default) Orbelune - Application Information Report");
  const ZINScript::WidgetInfo description =
      ZINScript::Inspect("QRVSysWatchDogSendReportCmdPanelInfoEditor");
  EXPECT_EQ(description.visibleHeight, c.crash ? 4 : 1);
  EXPECT_EQ(description.visibleWidth, 36);
  EXPECT_EQ(description.title.rfind(c.crash ? u"(Default) Your application has recently crashed."
                                            : u"(Default) Thank you for using Orbelune products.",
                                    0),
            0u);
  EXPECT_TRUE(ZINScript::Inspect("QRVSysWatchDogSendReportCmdPanelInfoLabel").hasIcon);
  EXPECT_EQ(ZINScript::Inspect("PreviewContent").title, u"(Default) Preview Content");
  EXPECT_EQ(ZINScript::Inspect("PrivacyPolicy").title, u"(Default) View Privacy Policy");
  EXPECT_EQ(ZINScript::Inspect("DoNotAskAgain").title, u"(Default) Remember Me");
  EXPECT_EQ(ZINScript::Inspect("DoNotAskAgain").checkState, ZINDlg::kUnchecked);
  EXPECT_EQ(ZINScript::Inspect("SendReportYES").title, u"(Default) Send Report");
  EXPECT_TRUE(ZINScript::Inspect("SendReportYES").sensitive);
  EXPECT_TRUE(ZINScript::Inspect("SendReportNO").isDefault);
  EXPECT_TRUE(ZINScript::Inspect(kDialogName).visible);
  for (const char* spacer :
       {"QRVSysWatchDogSendReportCmdVoid00Label", "QRVSysWatchDogSendReportCmdVoid01Label",
        "QRVSysWatchDogSendReportCmdVoid04Label"}) {
    EXPECT_EQ(ZINScript::Inspect(spacer).title, u"") << spacer;
  }
  if (c.detailed) {
    EXPECT_EQ(ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidLabel").title, u"Uuid");
    EXPECT_EQ(ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor").title, u"1234-abcd");
    EXPECT_EQ(ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor").visibleWidth, 30);
    EXPECT_EQ(ZINScript::Inspect("AutoAnalyze").title, u"Generate Full Report Now");
    EXPECT_EQ(ZINScript::Inspect("AutoAnalyze").checkState,
              c.autoAnalyzeChecked ? ZINDlg::kChecked : ZINDlg::kUnchecked);
  }
}

INSTANTIATE_TEST_SUITE_P(RecordKinds, DialogLayoutTest,
                         testing::Values(LayoutCase{"plain_session", false, false, 3, false},
                                         LayoutCase{"plain_crash", false, true, 3, false},
                                         LayoutCase{"detailed_session", true, false, 5, false},
                                         LayoutCase{"detailed_crash", true, true, 5, true}),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.label);
                         });

// The identifier field's thirty columns show a whole identifier of the canonical form, whatever
// its digits, in the platform's dialog font.
TEST_F(DialogTest, theIdentifierFieldShowsAWholeCanonicalIdentifier) {
  constexpr const char* kIdentifiers[] = {
      "3f6e0c5a-9b1d-4c2e-8f7a-5d2b1c0e9a47", "00000000-0000-0000-0000-000000000000",
      "dddddddd-dddd-dddd-dddd-dddddddddddd",
      "DDDDDDDD-DDDD-DDDD-DDDD-DDDDDDDDDDDD",  // upper case, as Windows writes its GUIDs
      "8888bbbb-0000-dddd-9999-BBBBDDDD0000",
  };
  // The count does not decide while the field is measured: at the fixture's step it would, a
  // hundred milliseconds or so after the show, which a loaded machine lets go by.
  SetCountdownStep(std::chrono::milliseconds(60000));
  for (const char* identifier : kIdentifiers) {
    SCOPED_TRACE(identifier);
    SendReportRecord record = RecordBuilder()
                                  .Detailed(true)
                                  .Crash(true)
                                  .Uuid(identifier)
                                  .ReportPath(tmp_.Join("report.zip"))
                                  .Build();
    Open(&record);
    ASSERT_TRUE(ZINScript::RunUntil(
        [] { return ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor").visible; },
        kEventWaitMs))
        << "laid out as shown";
    const ZINScript::WidgetInfo field = ZINScript::Inspect("QRVSysWatchDogSendReportCmdUuidEditor");
    EXPECT_EQ(field.visibleWidth, 30);
    EXPECT_GT(field.textWidth, 0);
    EXPECT_LE(field.textWidth, field.textRoom) << "the identifier is cut";
    ASSERT_TRUE(ZINScript::Close(kDialogName));
    ASSERT_TRUE(WaitDestroyed());
    events_.clear();
  }
}

// The line number of an Error's " (file:line)" tail.
std::string ErrorLineOf(const std::string& error) {
  const std::size_t colon = error.rfind(':');
  return colon == std::string::npos ? std::string()
                                    : error.substr(colon + 1, error.size() - colon - 2);
}

TEST_F(DialogTest, withoutCommunicationPluginSendReportIsGreyedAndWarnedOnce) {
  SendReportRecord record = RecordBuilder().Build();  // empty commPluginLibrary: no lookup
  Open(&record);
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
  EXPECT_TRUE(ZINScript::Inspect("SendReportNO").sensitive);
  EXPECT_EQ(trace_.Messages("Warning"),
            std::vector<std::string>{"Communication plugin not found, so the send UI is modified"});
  EXPECT_TRUE(trace_.Messages("Error").empty());
  // Do Not Send and the window close still work.
  ASSERT_TRUE(ZINScript::Press("SendReportNO"));
  EXPECT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
}

TEST_F(DialogTest, missingPluginLibraryIsTracedAsErrorWithItsName) {
  SendReportRecord record = RecordBuilder().CommPlugin("NoSuchPluginLibrary").Build();
  Open(&record);
  const auto errors = trace_.Messages("Error");
  ASSERT_EQ(errors.size(), 1u);
  // The source location is the file's place in the source tree, wherever the tree was built.
  EXPECT_EQ(errors[0],
            "Entry point 'QRVSysIRSendReportComPluginW' not found in 'NoSuchPluginLibrary' "
            "(SystemExtensions/QRVSysIRSendReportUI.m/src/Dialog/QRVSysWatchDogSendReportCmd.cpp:" +
                ErrorLineOf(errors[0]) + ")");
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
}

// Before the Error, a Warning says what the loader did: not found, where it looked, and the name
// to give when the record names the plug-in by a file name.
TEST_F(DialogTest, missingPluginLibraryIsExplainedBeforeTheError) {
  struct Case {
    const char* name;
    const char* library;
    const char* account;  // how the Warning begins
    const char* hint;     // what it holds besides, if anything
  };
  const Case cases[] = {
      {"misspelt", "QRVSysIRSendReportExampel",
       "Plug-in library 'QRVSysIRSendReportExampel' not found: no ", nullptr},
      {"file_name", "libQRVSysIRSendReportExample.so",
       "Plug-in library 'libQRVSysIRSendReportExample.so' not found: no ",
       "looks like a file name: a plug-in is named without its folder, 'lib' and its ending, as "
       "'QRVSysIRSendReportExample'"},
      {"path", "/opt/acme/libQRVSysIRSendReportExample.so",
       "Plug-in library '/opt/acme/libQRVSysIRSendReportExample.so' not looked for: ",
       "as 'QRVSysIRSendReportExample'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    SendReportRecord record = RecordBuilder().CommPlugin(c.library).Build();
    Open(&record);
    std::vector<std::string> lines = trace.Lines();
    ASSERT_GE(lines.size(), 3u);
    const std::string warning = "WATCHDOG Warning: " + std::string(c.account);
    EXPECT_NE(lines[0].find(warning), std::string::npos) << lines[0];
    EXPECT_TRUE(c.hint == nullptr || lines[0].find(c.hint) != std::string::npos) << lines[0];
    EXPECT_TRUE(c.hint != nullptr || lines[0].find("looks like") == std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("WATCHDOG Error: Entry point 'QRVSysIRSendReportComPluginW' not found "
                            "in '" +
                            std::string(c.library) + "'"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("Warning: Communication plugin not found"), std::string::npos)
        << lines[2];
    ASSERT_TRUE(ZINScript::Close(kDialogName));
    ASSERT_TRUE(WaitDestroyed());
    events_.clear();
  }
}

TEST_F(DialogTest, libraryWithoutTheEntryIsTreatedAsMissing) {
  SendReportRecord record = RecordBuilder().CommPlugin("QRVSysTestNoEntryPlugin").Build();
  Open(&record);
  EXPECT_EQ(trace_.Messages("Error").size(), 1u);
  EXPECT_FALSE(ZINScript::Inspect("SendReportYES").sensitive);
}

// A widget that cannot be allocated stops the layout: what was made stays, nothing after it is
// touched, and the dialog still shows and ends cleanly.
TEST_F(DialogTest, widgetAllocationFailureStopsTheLayoutWhereItFailed) {
  struct Failure {
    int allocation;  // 1 is the dialog itself, 2 the first widget
    const char* lastMade;
    const char* firstMissing;
  };
  const Failure failures[] = {
      {2, nullptr, "QRVSysWatchDogSendReportCmdPanelInfoLabel"},
      {5, "QRVSysWatchDogSendReportCmdUuidLabel", "QRVSysWatchDogSendReportCmdUuidEditor"},
      {11, "PrivacyPolicy", "DoNotAskAgain"},
      {14, "SendReportNO", "SendReportYES"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.allocation);
    events_.clear();
    countdownCancelled.store(0);
    SendReportRecord record = RecordBuilder().Detailed(true).Crash(true).Build();
    ZINScript::FailAllocationAt(f.allocation);
    Open(&record);
    ZINScript::FailAllocationAt(0);
    ASSERT_NE(ZINScript::Find(kDialogName), nullptr);
    if (f.lastMade != nullptr) {
      EXPECT_TRUE(ZINScript::Inspect(f.lastMade).exists);
    }
    EXPECT_FALSE(ZINScript::Inspect(f.firstMissing).exists);
    // No warning, no greying: the layout stopped before those steps. No handler is registered
    // either, so the countdown's timeout declines.
    EXPECT_TRUE(trace_.Messages("Warning").empty());
    EXPECT_TRUE(WaitDestroyed());
    EXPECT_EQ(record.status, 4u);
  }
}

TEST_F(DialogTest, dialogAllocationFailureMakesTheConstructorNeverRun) {
  SendReportRecord record = RecordBuilder().Build();
  ZINScript::FailAllocationAt(1);
  auto* dialog = new QRVSysWatchDogSendReportCmd(&record);
  ZINScript::FailAllocationAt(0);
  EXPECT_EQ(dialog, nullptr);
  EXPECT_EQ(ZINScript::Find(kDialogName), nullptr);
  EXPECT_TRUE(trace_.Lines().empty());
}

}  // namespace

namespace {

// The catalogs of the source tree, chosen by the user's locale.
TEST_F(DialogTest, frenchLocaleShowsTheFrenchCatalog) {
  ScopedEnv catalogs("ZIN_MSGCATALOG_PATH", std::string(QRVSYS_SOURCE_DIR) + "/resources/msg");
  ScopedEnv locale("LC_ALL", "fr_FR.UTF-8");
  SendReportRecord record = RecordBuilder().Detailed(true).Crash(true).Build();
  Open(&record);
  EXPECT_EQ(ZINScript::Inspect(kDialogName).title,
            u"Orbelune - Rapport d'information sur l'application");
  EXPECT_EQ(ZINScript::Inspect("SendReportYES").title, u"Envoyer le rapport");
  EXPECT_EQ(ZINScript::Inspect("AutoAnalyze").title, u"Générer le rapport complet maintenant");
  EXPECT_EQ(ZINScript::Inspect("DoNotAskAgain").title, u"Mémoriser mon choix");
  // The counting label stands on the default button, in its own language.
  ASSERT_TRUE(WaitDestroyed());  // the count declines
  const auto titles = Titles("SendReportNO");
  EXPECT_NE(std::find(titles.begin(), titles.end(), u"Ne pas envoyer (05)"), titles.end());
  EXPECT_EQ(titles.back(), u"Ne pas envoyer (-1)");
}

}  // namespace
