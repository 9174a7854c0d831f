/*
 * Checks how fixed-size character fields become strings: RecordText accepts a field without a
 * terminator, while UsableRecordText gives an empty string and a reason when the text is
 * unterminated or is not well-formed UTF-8.
 */
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(RecordText, readsToTheTerminatorOrTheEndOfTheField) {
  char terminated[8] = "abc";
  EXPECT_EQ(RecordText(terminated), "abc");
  char full[4];
  // Copied without a terminator, since a four-letter literal needs five bytes and cannot
  // initialise this array.
  std::memcpy(full, "abcd", 4);
  EXPECT_EQ(RecordText(full), "abcd");
}

TEST(UsableRecordText, refusesWhatWouldNameSomethingElse) {
  struct Case {
    const char* name;
    std::string bytes;  // the field's bytes; the rest of the field stays NUL
    bool fillsField;    // no terminator at all
    std::string expected;
    RecordTextProblem problem;
  };
  const Case cases[] = {
      {"plain", "/tmp/report.zip", false, "/tmp/report.zip", RecordTextProblem::kNone},
      {"utf8", "/tmp/caf\xC3\xA9.zip", false, "/tmp/caf\xC3\xA9.zip", RecordTextProblem::kNone},
      {"empty", "", false, "", RecordTextProblem::kNone},
      {"latin1_byte", "/tmp/report-\xE9.zip", false, "", RecordTextProblem::kNotUtf8},
      {"overlong_slash",
       "/tmp/\xC0\xAF"
       "etc",
       false, "", RecordTextProblem::kNotUtf8},
      {"surrogate", "/tmp/\xED\xA0\x80", false, "", RecordTextProblem::kNotUtf8},
      {"cut_sequence", "/tmp/\xE2\x82", false, "", RecordTextProblem::kNotUtf8},
      {"unterminated", "0123456789abcdefghijklmn", true, "", RecordTextProblem::kUnterminated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char field[24] = {};
    // The unterminated case has exactly 24 characters, so copying the whole field leaves no NUL in
    // it. The other cases copy just their own bytes and keep the zeros behind them.
    std::memcpy(field, c.bytes.data(), c.fillsField ? sizeof field : c.bytes.size());
    RecordTextProblem problem = RecordTextProblem::kNone;
    EXPECT_EQ(UsableRecordText(field, &problem), c.expected);
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
