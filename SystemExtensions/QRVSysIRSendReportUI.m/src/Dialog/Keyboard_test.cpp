// SPDX-License-Identifier: MIT
// The dialog from the keyboard: Enter presses the focused push button and, with the focus
// anywhere else, the default button; Space presses the focused button; Escape closes the window;
// and nothing typed in the first second after the dialog appeared decides anything (a keystroke
// meant for the crashed application must not send a report).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DialogTestFixture.h"

namespace {

constexpr const char* kServer = "https://reports.example.test/upload";

class KeyboardTest : public DialogTest {
 protected:
  // A key typed into the dialog: it goes to the widget that has the focus there, else to the
  // window itself.
  static bool Type(int key) {
    const std::string focus = ZINScript::FocusName(kDialogName);
    return ZINScript::KeyPress(focus.empty() ? kDialogName : focus.c_str(), key);
  }

  // Tab until `name` has the focus; false when a whole round did not bring it there.
  static bool TabTo(const std::string& name) {
    for (int i = 0; i < 20 && ZINScript::FocusName(kDialogName) != name; ++i) {
      if (!Type(Key::kTab)) {
        return false;
      }
    }
    return ZINScript::FocusName(kDialogName) == name;
  }

  SendReportRecord Record() const {
    return RecordBuilder()
        .Detailed(true)
        .ReportPath(tmp_.Join("report.zip"))
        .CommPlugin(kRecordingPlugin)
        .ServerUrl(kServer)
        .Build();
  }

  // The trace's line of a report that was sent.
  std::vector<std::string> SentLines() const {
    std::vector<std::string> lines;
    for (const std::string& m : trace_.Messages("Info")) {
      if (m.find("successfully sent") != std::string::npos) {
        lines.push_back(m);
      }
    }
    return lines;
  }
};

struct FocusedKeyCase {
  const char* name;
  bool rememberedSend;  // Send Report is the default, else Do Not Send
  const char* focus;    // where Tab brings the focus first
  int key;
  bool sends;
};
void PrintTo(const FocusedKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class FocusedKeyTest : public KeyboardTest, public testing::WithParamInterface<FocusedKeyCase> {};

TEST_P(FocusedKeyTest, enterPressesTheFocusedButtonElseTheDefaultOne) {
  const FocusedKeyCase& c = GetParam();
  SetCountdownStep(std::chrono::milliseconds(1000));
  if (c.rememberedSend) {
    PlantRememberedSend();
  }
  SendReportRecord record = Record();
  Open(&record);
  ASSERT_EQ(ZINScript::Inspect("SendReportYES").isDefault, c.rememberedSend);
  ASSERT_TRUE(TabTo(c.focus));
  ASSERT_TRUE(Type(c.key));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(record.status, 4u);
  EXPECT_EQ(CallsOf("com").size(), c.sends ? 1u : 0u);
  if (c.sends) {
    EXPECT_EQ(SentLines(), std::vector<std::string>{"File '" + tmp_.Join("report.zip") +
                                                    "' successfully sent (URL:'" + kServer + "')"});
  } else {
    EXPECT_TRUE(SentLines().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FocusedKeyTest,
    testing::Values(
        FocusedKeyCase{"returnOnSendReportSends", false, "SendReportYES", Key::kReturn, true},
        FocusedKeyCase{"keypadEnterOnSendReportSends", false, "SendReportYES", Key::kEnter, true},
        FocusedKeyCase{"returnOnDoNotSendDeclines", true, "SendReportNO", Key::kReturn, false},
        FocusedKeyCase{"returnOnACheckButtonTakesTheDefaultSend", true, "DoNotAskAgain",
                       Key::kReturn, true},
        FocusedKeyCase{"returnOnACheckButtonTakesTheDefaultDecline", false, "AutoAnalyze",
                       Key::kReturn, false},
        FocusedKeyCase{"returnInTheIdentifierTakesTheDefaultSend", true,
                       "QRVSysWatchDogSendReportCmdUuidEditor", Key::kReturn, true},
        FocusedKeyCase{"spaceOnSendReportSends", false, "SendReportYES", Key::kSpace, true},
        FocusedKeyCase{"spaceOnDoNotSendDeclines", true, "SendReportNO", Key::kSpace, false}),
    [](const testing::TestParamInfo<FocusedKeyCase>& info) { return info.param.name; });

TEST_F(KeyboardTest, enterInTheWindowTakesTheDefaultButtonsAction) {
  SetCountdownStep(std::chrono::milliseconds(1000));
  SendReportRecord record = RecordBuilder().CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::KeyPress(kDialogName, Key::kReturn));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty()) << "Do Not Send is the default";
  EXPECT_EQ(record.status, 4u);
}

TEST_F(KeyboardTest, enterWithARememberedSendSends) {
  SetCountdownStep(std::chrono::milliseconds(1000));
  PlantRememberedSend();
  SendReportRecord record =
      RecordBuilder().ReportPath(tmp_.Join("r.zip")).CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::KeyPress(kDialogName, Key::kReturn));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
}

TEST_F(KeyboardTest, escapeClosesTheWindowAndDeclines) {
  SetCountdownStep(std::chrono::milliseconds(1000));
  SendReportRecord record = RecordBuilder().CommPlugin(kRecordingPlugin).Build();
  Open(&record);
  ASSERT_TRUE(ZINScript::KeyPress(kDialogName, Key::kEscape));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty());
  EXPECT_EQ(record.status, 4u);
}

TEST_F(KeyboardTest, keysInTheFirstSecondDecideNothing) {
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", "1000");
  SetCountdownStep(std::chrono::milliseconds(1000));
  SendReportRecord record = Record();
  Open(&record);
  for (int key : {Key::kReturn, Key::kEnter, Key::kSpace, Key::kEscape}) {
    ZINScript::KeyPress(kDialogName, key);
    ZINScript::KeyPress("SendReportNO", key);
    ZINScript::KeyPress("SendReportYES", key);
  }
  // Tab is no decision: it still moves the focus, and Enter on the focused Send Report waits too.
  ASSERT_TRUE(TabTo("SendReportYES"));
  for (int key : {Key::kReturn, Key::kEnter, Key::kSpace}) {
    Type(key);
  }
  ZINScript::RunFor(50);
  EXPECT_FALSE(Destroyed());
  EXPECT_EQ(record.status, 2u);
  EXPECT_TRUE(CallsOf("com").empty());
  // After the guard the keyboard works again.
  ZINScript::RunFor(1000);
  ASSERT_EQ(ZINScript::FocusName(kDialogName), "SendReportYES");
  ASSERT_TRUE(Type(Key::kReturn));
  EXPECT_TRUE(WaitDestroyed());
  EXPECT_EQ(CallsOf("com").size(), 1u);
}

}  // namespace
