// SPDX-License-Identifier: MIT
// An editor's limit: what counts, and what of an edit past the limit is cut off.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ZINTextLimit.h"

namespace {

using Measure = ZINDlgEditor::Measure;

struct MeasureCase {
  const char* name;
  std::u16string text;
  std::size_t codePoints;
  std::size_t utf8Bytes;
};
void PrintTo(const MeasureCase& c, std::ostream* os) {
  *os << c.name;
}

class TextMeasureTest : public testing::TestWithParam<MeasureCase> {};

TEST_P(TextMeasureTest, countsCodePointsAndTheBytesOfTheUtf8Form) {
  const MeasureCase& c = GetParam();
  EXPECT_EQ(ZINToolkit::MeasureText(c.text, Measure::kCodePoints), c.codePoints);
  EXPECT_EQ(ZINToolkit::MeasureText(c.text, Measure::kUtf8Bytes), c.utf8Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextMeasureTest,
    testing::Values(MeasureCase{"empty", u"", 0, 0}, MeasureCase{"ascii", u"abc", 3, 3},
                    MeasureCase{"latin", u"caf\u00e9", 4, 5},
                    MeasureCase{"cjk", u"\u65e5\u672c", 2, 6},
                    MeasureCase{"pair", u"a\U0001F600", 2, 5},
                    MeasureCase{"loneSurrogateIsAReplacement", u"a\xd83d", 2, 4},
                    MeasureCase{"lineBreaksAreOneEach", u"a\r\nb\nc\rd", 7, 7}),
    [](const testing::TestParamInfo<MeasureCase>& info) { return info.param.name; });

struct EditCase {
  const char* name;
  std::u16string before;
  std::u16string after;
  std::size_t most;
  Measure measure;
  bool cut;
  std::u16string kept;  // `after` without the cut part
};
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class TextEditLimitTest : public testing::TestWithParam<EditCase> {};

TEST_P(TextEditLimitTest, cutsTheEndOfWhatTheEditPutInAtWholeCharacters) {
  const EditCase& c = GetParam();
  std::size_t from = 0;
  std::size_t to = 0;
  ASSERT_EQ(ZINToolkit::ExcessOfEdit(c.before, c.after, c.most, c.measure, &from, &to), c.cut);
  if (!c.cut) {
    return;
  }
  ASSERT_LE(from, to);
  ASSERT_LE(to, c.after.size());
  std::u16string kept = c.after;
  kept.erase(from, to - from);
  EXPECT_EQ(kept, c.kept);
  if (ZINToolkit::MeasureText(c.before, c.measure) <= c.most) {
    EXPECT_LE(ZINToolkit::MeasureText(kept, c.measure), c.most);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TextEditLimitTest,
    testing::Values(
        EditCase{"fitsAtTheLimit", u"abc", u"abcd", 4, Measure::kCodePoints, false, u""},
        EditCase{"oneTooManyAtTheEnd", u"abcd", u"abcde", 4, Measure::kCodePoints, true, u"abcd"},
        EditCase{"pasteInTheMiddleCutToFit", u"ab", u"a12345b", 4, Measure::kCodePoints, true,
                 u"a12b"},
        EditCase{"aPairIsNeverSplit", u"abc", u"abc\U0001F600\U0001F600", 4, Measure::kCodePoints,
                 true, u"abc\U0001F600"},
        EditCase{"aPairPastTheBytesGoesWhole", u"ab", u"ab\U0001F600", 5, Measure::kUtf8Bytes, true,
                 u"ab"},
        EditCase{"bytesOfAccentedLetters", u"", u"\u00e9\u00e9\u00e9", 5, Measure::kUtf8Bytes, true,
                 u"\u00e9\u00e9"},
        EditCase{"aCrLfIsNeverSplit", u"abc", u"abc\r\nd", 4, Measure::kCodePoints, true,
                 u"abc\r\n"},
        EditCase{"aReplacedSelectionKeepsTheRest", u"abXYcd", u"ab123456cd", 6,
                 Measure::kCodePoints, true, u"ab12cd"},
        EditCase{"aRepeatedLetterAtTheEdgeOfTheEdit", u"aaaa", u"aaaaa", 4, Measure::kCodePoints,
                 true, u"aaaa"},
        EditCase{"aTextThatDidNotFitLosesAllTheEditPutIn", u"abcdef", u"abcXdef", 4,
                 Measure::kCodePoints, true, u"abcdef"},
        EditCase{"aDeletionIsNeverCut", u"abcdef", u"abdef", 4, Measure::kCodePoints, false, u""}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST(TextLineBreaks, crLfAndLoneCrBecomeLineFeeds) {
  EXPECT_EQ(ZINToolkit::PlainLineBreaks(u"a\r\nb\rc\nd\r"), u"a\nb\nc\nd\n");
}

}  // namespace
