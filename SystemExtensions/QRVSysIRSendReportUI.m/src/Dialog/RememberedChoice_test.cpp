/*
 * Runs the real dialog by script and checks how it reads, writes and forgets the choice file in
 * the temporary directory. Two tables drive the bulk of it: one plants file contents and compares
 * the starting widgets and traces, the other takes a decision and compares the bytes left on disk.
 * The single tests after them cover a send by the countdown, a missing plug-in, forgetting, and
 * temporary paths that are long or not ASCII. A test plants its file before it opens the dialog
 * and looks at the result only after the dialog is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DialogTestFixture.h"
#include "RememberedChoiceFixture.h"
#include "Utf16Bytes.h"

namespace {

// --- Loading
// --------------------------------------------------------------------------------------

// A row names what differs from a summary report with a plug-in and no remembered file.
struct LoadCase {
  const char* name;
  // An empty string differs from nullopt: it plants a file of zero bytes, so opening succeeds and
  // only the content is missing.
  std::optional<std::string> file;  // nullopt: no remembered-choice file
  bool detailed = false;
  bool crash = false;
  bool plugin = true;
  // In the table this is true exactly for the rows with a "found" trace: one readable record of
  // either kind is enough to tick Remember Me, even when its value is NO.
  bool rememberTicked = false;
  std::optional<bool> autoAnalyzeTicked = std::nullopt;  // nullopt: the record has no such box
  // Needs both a stored YES and a plug-in; otherwise Do Not Send is the default button.
  bool sendIsDefault = false;
  // One line for each record the dialog used. A summary report has no AutoAnalyze box, so its
  // 70.018 record leaves no line.
  std::vector<std::string> found = {};  // the "found" traces after "set to"
};
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadTest : public RememberedChoiceTest, public testing::WithParamInterface<LoadCase> {};

// Opens one dialog per row and compares its starting state with the row before touching anything,
// since a press or toggle would change what is inspected.
TEST_P(LoadTest, startsAsTheFileSays) {
  const LoadCase& c = GetParam();
  if (c.file) {
    Plant(*c.file);
  }
  SendReportRecord record = Record(c.detailed, c.crash, c.plugin);
  Open(&record);

  EXPECT_EQ(IsTicked(kRemember), c.rememberTicked);
  const ZINScript::WidgetInfo autoAnalyze = ZINScript::Inspect(kAutoAnalyze);
  // The box must be there exactly when the row gives a value for it, so a box that appears on a
  // summary report fails as well.
  EXPECT_EQ(autoAnalyze.exists, c.autoAnalyzeTicked.has_value());
  if (c.autoAnalyzeTicked) {
    EXPECT_EQ(autoAnalyze.checkState == ZINDlg::kChecked, *c.autoAnalyzeTicked);
  }
  EXPECT_EQ(ZINScript::Inspect(kYesButton).isDefault, c.sendIsDefault);
  // Checked as the opposite of the line above, so that exactly one of the two buttons is the
  // default.
  EXPECT_EQ(ZINScript::Inspect(kNoButton).isDefault, !c.sendIsDefault);
  // The "set to" line is expected in each row, also without a file, because it reports the path
  // and not its content.
  std::vector<std::string> expected = {SetToTrace(tmp_.path())};
  expected.insert(expected.end(), c.found.begin(), c.found.end());
  EXPECT_EQ(StoreTraces(), expected);

  // Declining by hand ends the rows whose default is Send as well, before the countdown could
  // send.
  ASSERT_TRUE(ZINScript::Press(kNoButton));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_TRUE(CallsOf("com").empty());
}

// The start of a choice file without its closing line. Rows append their own records to it, and
// those that still load show that the end marker is not required.
const std::string kMarkerOnly =
    "\xEF\xBB\xBF"
    "00.000.-- DO NOT ASK BEGIN --\r\n";

// Any value other than the exact YES counts as NO. A record cut off before its line end is not
// used at all, so that row starts with Remember Me unticked. The line with 9000 filler characters
// is passed over, yet the 70.018 record after it still counts. The noise row gives its length of
// 12 because the bytes include NULs, at which a plain literal would end. The huge row holds valid
// records first, then 71680 filler bytes, and is still ignored as a whole.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    testing::Values(
        LoadCase{.name = "no_file"}, LoadCase{.name = "empty_file", .file = ""},
        LoadCase{.name = "send_with_plugin",
                 .file = ChoiceFile("YES", "YES"),
                 .detailed = true,
                 .rememberTicked = true,
                 .autoAnalyzeTicked = true,
                 .sendIsDefault = true,
                 .found = {kFoundYes, kFoundYes}},
        LoadCase{.name = "send_without_plugin_keeps_do_not_send",
                 .file = ChoiceFile("YES", "NO"),
                 .plugin = false,
                 .rememberTicked = true,
                 .found = {kFoundYes}},
        LoadCase{.name = "do_not_send",
                 .file = ChoiceFile("NO", "NO"),
                 .rememberTicked = true,
                 .found = {kFoundNo}},
        LoadCase{.name = "lower_case_yes_is_no",
                 .file = ChoiceFile("yes", "NO"),
                 .rememberTicked = true,
                 .found = {kFoundNo}},
        LoadCase{.name = "yes_with_a_blank_is_no",
                 .file = ChoiceFile("YES ", "NO"),
                 .rememberTicked = true,
                 .found = {kFoundNo}},
        LoadCase{.name = "empty_value_is_no",
                 .file = ChoiceFile("", "NO"),
                 .rememberTicked = true,
                 .found = {kFoundNo}},
        LoadCase{.name = "duplicate_records_first_wins",
                 .file = kMarkerOnly + "70.014.NO\r\n70.014.YES\r\n",
                 .rememberTicked = true,
                 .found = {kFoundNo}},
        LoadCase{.name = "only_full_report_record",
                 .file = kMarkerOnly + "70.018.YES\r\n",
                 .detailed = true,
                 .rememberTicked = true,
                 .autoAnalyzeTicked = true,
                 .found = {kFoundYes}},
        LoadCase{.name = "stored_no_unticks_a_crash_report",
                 .file = kMarkerOnly + "70.018.NO\r\n",
                 .detailed = true,
                 .crash = true,
                 .rememberTicked = true,
                 .autoAnalyzeTicked = false,
                 .found = {kFoundNo}},
        LoadCase{.name = "full_report_record_unread_without_the_box",
                 .file = ChoiceFile("NO", "YES"),
                 .crash = true,
                 .rememberTicked = true,
                 .found = {kFoundNo}},
        LoadCase{.name = "crash_report_starts_ticked_without_a_file",
                 .detailed = true,
                 .crash = true,
                 .autoAnalyzeTicked = true},
        LoadCase{.name = "truncated_file_without_line_end", .file = kMarkerOnly + "70.014.YES"},
        LoadCase{.name = "marker_lost_reads_as_utf16",
                 .file = "00.000.-- DO NOT ASK --\r\n70.014.YES\r\n"},
        LoadCase{.name = "marker_file_in_utf16",
                 .file = "\xFF\xFE" + Utf16Le(u"00.000.-- DO NOT ASK BEGIN --\r\n70.014.YES\r\n"),
                 .rememberTicked = true,
                 .sendIsDefault = true,
                 .found = {kFoundYes}},
        LoadCase{.name = "binary_noise",
                 .file = std::string("\x00\xFF\x13\x70.\x01.YES\n\x00", 12)},
        LoadCase{.name = "huge_file_is_not_trusted",
                 .file = ChoiceFile("YES", "YES") + std::string(70 * 1024, 'x') + "\r\n",
                 .detailed = true,
                 .autoAnalyzeTicked = false},
        LoadCase{.name = "over_long_line_before_the_record",
                 .file = kMarkerOnly + "70.014." + std::string(9000, 'y') + "\r\n70.018.YES\r\n",
                 .detailed = true,
                 .rememberTicked = true,
                 .autoAnalyzeTicked = true,
                 .found = {kFoundYes}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// --- Saving
// ---------------------------------------------------------------------------------------

enum class Decision { kSend, kDecline, kCloseWindow };

// What the user does in one dialog and the exact file it must leave. These rows plant no file, so
// Remember Me starts unticked.
struct SaveCase {
  const char* name;
  bool detailed;
  bool crash;
  // Only for a detailed crash record: its box exists and starts ticked, so one toggle unticks it.
  // On a summary report there would be no box to toggle.
  bool untickAutoAnalyze;
  Decision decision;
  std::string expected;
  // The fixed text takes 81 bytes: 3 for the byte order mark, 31 for the first line, 9 for each
  // record without its value, and 29 for the last line. YES and YES add 6, giving 87; NO and NO
  // add 4, giving 85.
  std::uint64_t bytes;  // the file's size on disk
};
void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveTest : public RememberedChoiceTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, writesTheDecisionWithRememberMeTicked) {
  const SaveCase& c = GetParam();
  SendReportRecord record = Record(c.detailed, c.crash, true);
  Open(&record);
  // Has to come before the decision, because the press or close ends the dialog with whatever the
  // box shows then.
  ASSERT_TRUE(ZINScript::Toggle(kRemember));
  if (c.untickAutoAnalyze) {
    ASSERT_TRUE(ZINScript::Toggle(kAutoAnalyze));
  }
  switch (c.decision) {
    case Decision::kSend:
      ASSERT_TRUE(ZINScript::Press(kYesButton));
      break;
    case Decision::kDecline:
      ASSERT_TRUE(ZINScript::Press(kNoButton));
      break;
    case Decision::kCloseWindow:
      // Closing the window is a decision too: it is stored like a press on Do Not Send.
      ASSERT_TRUE(ZINScript::Close(kDialogName));
      break;
  }
  // The file is read only once the dialog is gone, so the save cannot still be under way.
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(ReadFile(AskPath()), c.expected);
  // ChoiceFile builds the expected text, so a slip in that helper could hide in the comparison
  // above. The byte counts are written out by hand and would show it.
  EXPECT_EQ(FileSize(AskPath()), c.bytes);
  EXPECT_EQ(PrivateFileProblems(AskPath()), "");
  EXPECT_TRUE(Leftovers(tmp_.path()).empty());
}

// The two records are independent: a decline with the box ticked stores NO and YES. Without the
// box the second record is NO, even for a crash report.
INSTANTIATE_TEST_SUITE_P(Decisions, SaveTest,
                         testing::Values(SaveCase{.name = "send_with_full_report_87_bytes",
                                                  .detailed = true,
                                                  .crash = true,
                                                  .untickAutoAnalyze = false,
                                                  .decision = Decision::kSend,
                                                  .expected = ChoiceFile("YES", "YES"),
                                                  .bytes = 87},
                                         SaveCase{.name = "send_without_full_report_86_bytes",
                                                  .detailed = true,
                                                  .crash = true,
                                                  .untickAutoAnalyze = true,
                                                  .decision = Decision::kSend,
                                                  .expected = ChoiceFile("YES", "NO"),
                                                  .bytes = 86},
                                         SaveCase{.name = "decline_with_full_report_86_bytes",
                                                  .detailed = true,
                                                  .crash = true,
                                                  .untickAutoAnalyze = false,
                                                  .decision = Decision::kDecline,
                                                  .expected = ChoiceFile("NO", "YES"),
                                                  .bytes = 86},
                                         SaveCase{.name = "decline_without_the_box_85_bytes",
                                                  .detailed = false,
                                                  .crash = true,
                                                  .untickAutoAnalyze = false,
                                                  .decision = Decision::kDecline,
                                                  .expected = ChoiceFile("NO", "NO"),
                                                  .bytes = 85},
                                         SaveCase{.name = "window_close_declines_85_bytes",
                                                  .detailed = false,
                                                  .crash = false,
                                                  .untickAutoAnalyze = false,
                                                  .decision = Decision::kCloseWindow,
                                                  .expected = ChoiceFile("NO", "NO"),
                                                  .bytes = 85}),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.name);
                         });

// The remembered send has to work with nobody at the machine: the countdown acts on the default
// button, which the file has made Send Report.
TEST_F(RememberedChoiceTest, rememberedSendIsSentByTheCountdownAndWrittenAgain) {
  Plant(ChoiceFile("YES", "NO"));
  // Taken before the dialog opens. The content stays the same through the save, so only a changed
  // identity can show that the file was written again.
  const std::uint64_t before = FileIdentity(AskPath());
  SendReportRecord record = Record(false, false, true);
  Open(&record);
  EXPECT_TRUE(IsTicked(kRemember));
  EXPECT_TRUE(ZINScript::Inspect(kYesButton).isDefault);
  // Nobody presses anything: the short countdown step runs the count out.
  ASSERT_TRUE(WaitDestroyed());
  ASSERT_EQ(CallsOf("com").size(), 1u);
  // The count ran on Send Report.
  const auto titles = Titles(kYesButton);
  ASSERT_FALSE(titles.empty());
  // The title counts on past zero, so -1 is the last one shown when the countdown takes the
  // button.
  EXPECT_EQ(titles.back(), u"(Default) Send Report (-1)");
  EXPECT_EQ(ReadFile(AskPath()), ChoiceFile("YES", "NO"));
  EXPECT_NE(FileIdentity(AskPath()), before);  // replaced, not written through
  EXPECT_TRUE(Leftovers(tmp_.path()).empty());
}

// The trace still reports the stored YES, but without a plug-in the dialog falls back to Do Not
// Send. The decline then overwrites the file, so the remembered send is lost for later dialogs
// that do have a plug-in.
TEST_F(RememberedChoiceTest, rememberedSendWithoutPluginIsRewrittenAsNo) {
  Plant(ChoiceFile("YES", "NO"));
  SendReportRecord record = Record(false, false, false);
  Open(&record);
  EXPECT_TRUE(IsTicked(kRemember));
  EXPECT_TRUE(ZINScript::Inspect(kNoButton).isDefault);
  EXPECT_EQ(StoreTraces(), (std::vector<std::string>{SetToTrace(tmp_.path()), kFoundYes}));
  ASSERT_TRUE(ZINScript::Press(kNoButton));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(ReadFile(AskPath()), ChoiceFile("NO", "NO"));
}

// A ticked Remember Me is not enough for a save: without a chosen button there is no decision to
// store, and the earlier one must be neither changed nor removed. A send stored by mistake would
// show as YES.
TEST_F(RememberedChoiceTest, finishWithoutAChosenButtonLeavesTheFile) {
  const std::string earlier = ChoiceFile("NO", "NO");
  Plant(earlier);
  SendReportRecord record = Record(false, false, false);
  // The pointer is kept to call the handler directly, and must not be used once the dialog has
  // been destroyed.
  auto* dialog = Open(&record);
  ASSERT_TRUE(IsTicked(kRemember));
  // Send Report without a plug-in sends nothing and chooses nothing.
  QRVSysWatchDogSendReportCmdTestAccess::SendReport(dialog);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(ReadFile(AskPath()), earlier);
}

TEST_F(RememberedChoiceTest, untickedRememberMeForgetsTheChoice) {
  Plant(ChoiceFile("NO", "NO"));
  SendReportRecord record = Record(false, false, true);
  Open(&record);
  ASSERT_TRUE(IsTicked(kRemember));
  // The planted file has ticked the box, so this toggle clears it, and the decline then deletes
  // the file instead of rewriting it.
  ASSERT_TRUE(ZINScript::Toggle(kRemember));
  ASSERT_TRUE(ZINScript::Press(kNoButton));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_FALSE(PathExists(AskPath()));
  // The input by hand has also stopped the countdown, so the dialog ended through the press and
  // not through a timeout.
  EXPECT_TRUE(IsCountdownCancelled());
}

TEST_F(RememberedChoiceTest, forgettingWithoutAFileIsNoError) {
  // The box starts unticked without a file, so the helper toggles nothing and the decline goes
  // straight to forgetting a file that is not there.
  DeclineWithRemember(false);
  EXPECT_FALSE(PathExists(AskPath()));
  // And the next dialog starts with the defaults.
  DeclineWithRemember(true);
  EXPECT_EQ(ReadFile(AskPath()), ChoiceFile("NO", "NO"));
}

// --- The temporary directory
// ----------------------------------------------------------------------

// Makes nested folders under `base` so that the result has exactly `length` bytes.
std::string MakeDirectoryOfLength(const std::string& base, std::size_t length) {
  // The base must have the wanted length already or be at least two bytes shorter, since each step
  // adds a separator and a name of one byte or more.
  std::string path = base;
  while (path.size() < length) {
    // One byte is set aside for the separator. From a base of 20 bytes to 235, room is 214 and a
    // part of 200 makes 221; then room is 13 and the path ends at 235. With room 201, a part of
    // 200 would leave space for a separator only, so 150 is taken and 50 remain.
    const std::size_t room = length - path.size() - 1;
    // Leave no remainder too short for a component of its own.
    const std::size_t part = room > 200 ? (room - 200 < 2 ? 150 : 200) : room;
    path += "/" + std::string(part, 'd');
    // Each level is created as the path grows, so its parent is already there.
    EXPECT_TRUE(MakePrivateDirectory(path)) << path;
  }
  // Catches a base that was too long from the start, for which the loop does nothing. EXPECT is
  // used because ASSERT needs a function that returns void.
  EXPECT_EQ(path.size(), length);
  return path;
}

// With the file name and its separator a temporary path of 235 bytes gives the 259 units that fit
// the store's 260-unit buffer with a terminator; 236 is one too many. (A $TMPDIR that is missing or
// no directory cannot be shown here: the framework then falls back to /tmp, which tests never
// touch.)
constexpr std::size_t kLongestTemporary = 259 - 1 - (sizeof("QRVSysIRSendReportNoAsk") - 1);

TEST_F(RememberedChoiceTest, temporaryPathOf260UnitsDisablesTheStoreSilently) {
  const std::string temporary = MakeDirectoryOfLength(tmp_.path(), kLongestTemporary + 1);
  // Has to be set before the dialog opens, so that the store works out its path from the long
  // directory.
  ScopedEnv tmpdir(kTemporaryDirectoryVariable, temporary);
  // Planted as a send so that both directions show: a read would tick the boxes, and a write by
  // the decline would turn the records into NO.
  ASSERT_TRUE(WriteFile(temporary + "/" + kAskFileName, ChoiceFile("YES", "YES")));
  SendReportRecord record = Record(true, false, true);
  Open(&record);
  EXPECT_FALSE(IsTicked(kRemember));
  EXPECT_FALSE(IsTicked(kAutoAnalyze));
  // Not even the "set to" line appears, unlike the other cases where the file is merely ignored.
  EXPECT_TRUE(StoreTraces().empty());
  ASSERT_TRUE(ZINScript::Toggle(kRemember));
  ASSERT_TRUE(ZINScript::Press(kNoButton));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(ReadFile(temporary + "/" + kAskFileName), ChoiceFile("YES", "YES"));
  // Only the planted file is in the directory, so the save did not leave a temporary file there
  // either.
  EXPECT_EQ(CountEntries(temporary), 1u);
}

TEST_F(RememberedChoiceTest, longestTemporaryPathThatFitsWorks) {
  const std::string temporary = MakeDirectoryOfLength(tmp_.path(), kLongestTemporary);
  ScopedEnv tmpdir(kTemporaryDirectoryVariable, temporary);
  DeclineWithRemember(true);
  EXPECT_EQ(ReadFile(temporary + "/" + kAskFileName), ChoiceFile("NO", "NO"));
  EXPECT_EQ(StoreTraces().front(), SetToTrace(temporary));
  // Spells out the limit: 235 for the directory, 1 for the separator and 23 for the file name make
  // 259, which leaves one unit for the terminator.
  EXPECT_EQ(temporary.size() + 1 + std::strlen(kAskFileName), 259u);
}

// Characters beyond the 8-bit range in the temporary path: the choice is written, read back and
// forgotten like any other.
TEST_F(RememberedChoiceTest, anyCharacterInTheTemporaryPathWorks) {
  // UTF-8 sequences of three, two and four bytes. The last one needs two UTF-16 units, so a
  // conversion that handles only single units would miss the directory.
  const std::string temporary = tmp_.Join("\xE6\x97\xA5\xE6\x9C\xAC-\xC3\xA9-\xF0\x9F\x98\x80");
  ASSERT_TRUE(MakePrivateDirectory(temporary));
  ScopedEnv tmpdir(kTemporaryDirectoryVariable, temporary);
  const std::string ask = temporary + "/" + kAskFileName;

  // A detailed record without a crash has the AutoAnalyze box unticked, which is why the full
  // report is stored as NO.
  DeclineWithRemember(true, true);
  EXPECT_EQ(ReadFile(ask), ChoiceFile("NO", "NO"));
  EXPECT_EQ(StoreTraces().front(), SetToTrace(temporary));

  // Changed to YES by hand: a record without a crash starts with the box unticked, so the tick
  // seen below can only have been read from this file.
  ASSERT_TRUE(WriteFile(ask, ChoiceFile("NO", "YES")));
  ASSERT_TRUE(MakePrivateFile(ask));
  SendReportRecord record = Record(true, false, true);
  // Drops what the first dialog recorded before the second one opens.
  events_.clear();
  Open(&record);
  EXPECT_TRUE(IsTicked(kRemember));
  EXPECT_TRUE(IsTicked(kAutoAnalyze));
  // Clears the box that the file had ticked, so the decline removes the file and completes the
  // round of write, read and forget.
  ASSERT_TRUE(ZINScript::Toggle(kRemember));
  ASSERT_TRUE(ZINScript::Press(kNoButton));
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_FALSE(PathExists(ask));
}

}  // namespace
