// SPDX-License-Identifier: MIT
// Editors the person types into, on every backend: what is typed arrives as typed and is told to
// the dialog, the limit refuses more, Enter starts a line or moves on and never presses a button,
// Tab leaves, Escape closes the window, and the key guard lets text through.
#include <ostream>
#include <string>

#include "ScopedEnv.h"
#include "ToolkitTestFixture.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgPushButton.h"

namespace {

constexpr std::uint64_t kEditableMultiLine = ZINDlgEditor::kEditable | ZINDlgEditor::kMultiLine;
constexpr std::uint64_t kEditableLine = ZINDlgEditor::kEditable;

// A dialog with an editor of the test's style in row 0, then a push button "After" and the
// default button "Default" in row 1; every change notification, press and close is recorded.
class ToolkitEditableEditorTest : public ToolkitDialogTest {
 protected:
  ZINDlgEditor* Make(std::uint64_t style) {
    editor_ = new ZINDlgEditor(dialog_.get(), "Editor", style);
    editor_->SetVisibleTextWidth(20);
    editor_->SetGridConstraints(0, 0, 2, 1, ZINDlg::kFill);
    auto* after = new ZINDlgPushButton(dialog_.get(), "After", 0);
    after->SetGridConstraints(1, 0, 1, 1, ZINDlg::kFill);
    auto* byDefault = new ZINDlgPushButton(dialog_.get(), "Default", 0);
    byDefault->SetGridConstraints(1, 1, 1, 1, ZINDlg::kFill);
    byDefault->SetDefault(true);
    dialog_->AddAnalyseNotificationCB(editor_, editor_->GetTextChangeNotification(),
                                      &RecordingDialog::OnFirst, nullptr);
    dialog_->AddAnalyseNotificationCB(byDefault, byDefault->GetPushBActivateNotification(),
                                      &RecordingDialog::OnSecond, nullptr);
    dialog_->AddAnalyseNotificationCB(after, after->GetPushBActivateNotification(),
                                      &RecordingDialog::OnSecond, nullptr);
    dialog_->AddAnalyseNotificationCB(dialog_.get(), dialog_->GetWindCloseNotification(),
                                      &RecordingDialog::OnSecond, nullptr);
    dialog_->SetVisibility(ZINDlg::kShown);
    return editor_;
  }

  int Changes() const { return Count("first"); }
  int PressesAndCloses() const { return Count("second"); }
  int Count(const std::string& tag) const {
    int n = 0;
    for (const HandlerCall& call : dialog_->calls) {
      n += call.tag == tag;
    }
    return n;
  }

  ZINDlgEditor* editor_ = nullptr;
};

struct TypedCase {
  const char* name;
  std::uint64_t style;
  std::u16string typed;
  std::u16string text;  // what GetText gives afterwards
};
void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolkitTypedTextTest : public ToolkitEditableEditorTest,
                             public testing::WithParamInterface<TypedCase> {};

TEST_P(ToolkitTypedTextTest, arrivesAsTypedAndEachKeyIsToldToTheDialog) {
  const TypedCase& c = GetParam();
  Make(c.style);
  ASSERT_TRUE(ZINScript::Type("Editor", c.typed));
  EXPECT_EQ(editor_->GetText().units(), c.text);
  EXPECT_EQ(ZINScript::Inspect("Editor").title, c.text);
  EXPECT_FALSE(ZINScript::Inspect("Editor").readOnly);
  EXPECT_GT(Changes(), 0);
  EXPECT_EQ(PressesAndCloses(), 0) << "no key typed into an editor presses a button";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToolkitTypedTextTest,
    testing::Values(TypedCase{"ascii", kEditableLine, u"jane@example.com", u"jane@example.com"},
                    TypedCase{"spacesAreTyped", kEditableLine, u"a b  c", u"a b  c"},
                    TypedCase{"nonAscii", kEditableLine, u"J\u00fcrgen \u65e5\u672c \U0001F600",
                              u"J\u00fcrgen \u65e5\u672c \U0001F600"},
                    TypedCase{"enterStartsALine", kEditableMultiLine, u"one\ntwo\n\nthree",
                              u"one\ntwo\n\nthree"},
                    TypedCase{"noBreakSpaceStays", kEditableMultiLine, u"a\u00a0b", u"a\u00a0b"},
                    TypedCase{"rightToLeftText", kEditableMultiLine, u"\u05e9\u05dc\u05d5\u05dd 12",
                              u"\u05e9\u05dc\u05d5\u05dd 12"}),
    [](const testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

struct LimitCase {
  const char* name;
  std::uint64_t style;
  std::size_t most;
  ZINDlgEditor::Measure measure;
  std::u16string typed;
  std::u16string text;
};
void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolkitEditorLimitTest : public ToolkitEditableEditorTest,
                               public testing::WithParamInterface<LimitCase> {};

TEST_P(ToolkitEditorLimitTest, refusesWhatIsTypedPastIt) {
  const LimitCase& c = GetParam();
  Make(c.style);
  ASSERT_EQ(editor_->SetTextLimit(c.most, c.measure), 0);
  ASSERT_TRUE(ZINScript::Type("Editor", c.typed));
  EXPECT_EQ(editor_->GetText().units(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ToolkitEditorLimitTest,
    testing::Values(LimitCase{"codePoints", kEditableMultiLine, 5,
                              ZINDlgEditor::Measure::kCodePoints, u"abcdefgh", u"abcde"},
                    LimitCase{"aPairIsOneCodePoint", kEditableMultiLine, 3,
                              ZINDlgEditor::Measure::kCodePoints,
                              u"\U0001F600\U0001F600\U0001F600\U0001F600",
                              u"\U0001F600\U0001F600\U0001F600"},
                    LimitCase{"aLineBreakIsOneCodePoint", kEditableMultiLine, 4,
                              ZINDlgEditor::Measure::kCodePoints, u"a\nb\ncd", u"a\nb\n"},
                    LimitCase{"utf8Bytes", kEditableLine, 5, ZINDlgEditor::Measure::kUtf8Bytes,
                              u"\u00e9\u00e9\u00e9", u"\u00e9\u00e9"},
                    LimitCase{"bytesOfAPair", kEditableLine, 6, ZINDlgEditor::Measure::kUtf8Bytes,
                              u"ab\U0001F600\U0001F600", u"ab\U0001F600"}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(ToolkitEditableEditorTest, aFullEditorTakesNoMoreButLetsTheRestBeEdited) {
  Make(kEditableMultiLine);
  editor_->SetTextLimit(4000, ZINDlgEditor::Measure::kCodePoints);
  const std::u16string full(4000, u'x');
  ASSERT_TRUE(ZINScript::Type("Editor", full + u"y"));
  EXPECT_EQ(editor_->GetText().units(), full);
  ASSERT_TRUE(ZINScript::KeyPress("Editor", ZINScript::kBackspace));
  // A key's character may come through the event loop (Windows translates it into a message).
  ASSERT_TRUE(ZINScript::RunUntil([this] { return editor_->GetText().units().size() == 3999; },
                                  kEventWaitMs));
  ASSERT_TRUE(ZINScript::Type("Editor", u"zz"));
  EXPECT_EQ(editor_->GetText().units(), std::u16string(3999, u'x') + u"z");
}

TEST_F(ToolkitEditableEditorTest, setTextIsNoChangeOfThePersons) {
  Make(kEditableMultiLine);
  editor_->SetText(ZINUnicodeString("given"), 0);
  EXPECT_EQ(Changes(), 0);
  EXPECT_EQ(editor_->GetText().units(), u"given");
}

TEST_F(ToolkitEditableEditorTest, enterInALineMovesToTheNextControlAndPressesNothing) {
  Make(kEditableLine);
  ASSERT_TRUE(ZINScript::Type("Editor", u"a"));
  ASSERT_EQ(ZINScript::FocusName(kDialog), "Editor");
  for (int key : {ZINScript::kReturn, ZINScript::kEnter}) {
    ASSERT_TRUE(ZINScript::Type("Editor", u""));  // the focus back in the editor
    ASSERT_TRUE(ZINScript::KeyPress("Editor", key));
    EXPECT_EQ(ZINScript::FocusName(kDialog), "After");
  }
  EXPECT_EQ(PressesAndCloses(), 0);
  EXPECT_EQ(editor_->GetText().units(), u"a");
}

TEST_F(ToolkitEditableEditorTest, tabLeavesASeveralLineEditorWithoutTypingATab) {
  Make(kEditableMultiLine);
  ASSERT_TRUE(ZINScript::Type("Editor", u"a"));
  ASSERT_TRUE(ZINScript::KeyPress("Editor", ZINScript::kTab));
  EXPECT_EQ(ZINScript::FocusName(kDialog), "After");
  EXPECT_EQ(editor_->GetText().units(), u"a");
}

TEST_F(ToolkitEditableEditorTest, escapeInAnEditorClosesTheWindow) {
  for (std::uint64_t style : {kEditableMultiLine, kEditableLine}) {
    SCOPED_TRACE(style);
    dialog_ = std::make_unique<RecordingDialog>(kDialog);
    Make(style);
    ASSERT_TRUE(ZINScript::Type("Editor", u"a"));
    ASSERT_TRUE(ZINScript::KeyPress("Editor", ZINScript::kEscape));
    EXPECT_EQ(PressesAndCloses(), 1) << "the window's close notification";
  }
}

TEST_F(ToolkitEditableEditorTest, theKeyGuardLetsTextThroughButNotEscape) {
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", "60000");
  dialog_ = std::make_unique<RecordingDialog>("GuardedDialog");
  Make(kEditableMultiLine);
  ASSERT_TRUE(ZINScript::Type("Editor", u"a b\nc"));
  EXPECT_EQ(editor_->GetText().units(), u"a b\nc");
  ASSERT_TRUE(ZINScript::KeyPress("Editor", ZINScript::kEscape));
  EXPECT_EQ(PressesAndCloses(), 0) << "Escape is a decision, and the guard holds it back";
}

TEST_F(ToolkitEditableEditorTest, aReadOnlyEditorTakesNothingTyped) {
  auto* shown = new ZINDlgEditor(dialog_.get(), "Shown", ZINDlgEditor::kMultiLine);
  shown->SetText(ZINUnicodeString("fixed"), 0);
  dialog_->SetVisibility(ZINDlg::kShown);
  ASSERT_TRUE(ZINScript::Type("Shown", u"x"));
  EXPECT_EQ(shown->GetText().units(), u"fixed");
  EXPECT_TRUE(ZINScript::Inspect("Shown").readOnly);
  EXPECT_EQ(shown->SetTextLimit(3, ZINDlgEditor::Measure::kCodePoints), -1);
}

}  // namespace
