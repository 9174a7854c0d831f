// SPDX-License-Identifier: MIT
// Strings: UTF-8 <-> UTF-16 conversions and the ZINUnicodeString operations the dialog uses.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ZINFramework/ZINString.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string utf8;
  std::u16string expected;
};

TEST(ServicesString, DecodesUtf8AndReplacesEveryInvalidByte) {
  const std::vector<DecodeCase> cases = {
      {"ascii", "abc", u"abc"},
      {"two_byte", "\xC3\xA9", u"\u00E9"},
      {"three_byte", "\xE2\x82\xAC", u"\u20AC"},
      {"four_byte_becomes_pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest_code_point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"lone_continuation", "a\x80z", u"a\uFFFDz"},
      {"byte_ff", "\xFF", u"\uFFFD"},
      {"truncated_three_byte_at_end", "x\xE2\x82", u"x\uFFFD\uFFFD"},
      {"truncated_sequence_then_ascii",
       "\xE2\x82"
       "A",
       u"\uFFFD\uFFFDA"},
      {"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong_three_byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond_10ffff", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead_f5", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"empty", "", u""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZINUtf8ToUtf16(c.utf8), c.expected);
    EXPECT_EQ(ZINUnicodeString(c.utf8.c_str()).units(), c.expected);
  }
}

struct EncodeCase {
  const char* name;
  std::u16string units;
  std::string expected;
};

TEST(ServicesString, EncodesUtf16AndReplacesLoneSurrogates) {
  const std::vector<EncodeCase> cases = {
      {"ascii", u"abc", "abc"},
      {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone_high_at_end", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
      {"lone_high_before_ascii", std::u16string(1, char16_t(0xD83D)) + u"b",
       "\xEF\xBF\xBD"
       "b"},
      {"lone_low", std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
      {"reversed_pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZINUtf16ToUtf8(c.units), c.expected);
    EXPECT_STREQ(ZINUnicodeString(c.units).ConvertToChar(), c.expected.c_str());
  }
}

TEST(ServicesString, RoundTripsEveryKindOfCodePoint) {
  const std::u16string text =
      u"A\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFD\uFFFF\U00010000\U0010FFFF";
  EXPECT_EQ(ZINUtf8ToUtf16(ZINUtf16ToUtf8(text)), text);
  EXPECT_EQ(ZINUtf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(ZINUtf8ToUtf16(static_cast<const char*>(nullptr)), u"");
}

struct NumberCase {
  const char* name;
  const char* format;
  std::int64_t value;
  std::u16string expected;
};

TEST(ServicesString, BuildFromNumFormatsAsPrintfWould) {
  const std::vector<NumberCase> cases = {
      {"countdown_five", "%02ld", 5, u"05"},
      {"countdown_fifteen", "%02ld", 15, u"15"},
      {"countdown_minus_one", "%02ld", -1, u"-1"},
      {"three_digits_not_cut", "%02ld", 120, u"120"},
      {"int_conversion_takes_low_bits", "%d", (std::int64_t{1} << 32) + 7, u"7"},
      {"char_conversion_wraps", "%hhd", 300, u"44"},
      {"long_long_min", "%lld", INT64_MIN, u"-9223372036854775808"},
      {"hex", "%#x", 255, u"0xff"},
      {"text_around", "(%3ld s)", 9, u"(  9 s)"},
      {"no_conversion", "plain", 9, u"plain"},
      {"string_conversion_gets_null", "%s", 9, u"(null)"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZINUnicodeString s("old");
    EXPECT_EQ(s.BuildFromNum(c.value, c.format), 1);
    EXPECT_EQ(s.units(), c.expected);
  }
}

TEST(ServicesString, NullInputsLeaveTheStringUnchanged) {
  ZINUnicodeString s("keep");
  EXPECT_EQ(s.BuildFromNum(5, nullptr), 0);
  EXPECT_EQ(s.BuildFromWChar(nullptr), 0);
  EXPECT_EQ(s.units(), u"keep");
  EXPECT_TRUE(ZINUnicodeString(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_STREQ(ZINString(nullptr).c_str(), "");
}

TEST(ServicesString, WideCopyWritesExactlyLengthUnitsAndTerminator) {
  ZINUnicodeString s;
  ASSERT_EQ(s.BuildFromWChar(u"/tmp/\u00E9\U0001F600"), 1);
  ASSERT_EQ(s.GetLengthInChar(), 8);  // the pair counts as two units
  std::vector<char16_t> buffer(12, u'#');
  s.ConvertToWChar(buffer.data());
  EXPECT_EQ(std::u16string(buffer.data()), u"/tmp/\u00E9\U0001F600");
  EXPECT_EQ(buffer[8], u'\0');
  EXPECT_EQ(buffer[9], u'#');  // nothing written past the terminator
  EXPECT_EQ(std::u16string(s.ConvertToUCChar()), s.units());
}

TEST(ServicesString, NarrowFormStaysValidUntilTheStringChanges) {
  ZINUnicodeString s("caf\xC3\xA9");
  const char* first = s.ConvertToChar();
  const char* again = s.ConvertToChar();
  EXPECT_EQ(first, again);
  EXPECT_STREQ(first, "caf\xC3\xA9");
  s.Append(ZINUnicodeString("!"));
  EXPECT_STREQ(s.ConvertToChar(), "caf\xC3\xA9!");
  s.BuildFromWChar(u"x");
  EXPECT_STREQ(s.ConvertToChar(), "x");
}

TEST(ServicesString, AppendAndAssignmentCopyTheUnits) {
  ZINUnicodeString base("Do Not Send");
  ZINUnicodeString label = base;
  label.Append(ZINUnicodeString(" (")).Append(ZINUnicodeString("05")).Append(ZINUnicodeString(")"));
  EXPECT_EQ(label.units(), u"Do Not Send (05)");
  EXPECT_EQ(base.units(), u"Do Not Send");
  label.Append(label);
  EXPECT_EQ(label.units(), u"Do Not Send (05)Do Not Send (05)");
  ZINUnicodeString other;
  other = base;
  base.Append(ZINUnicodeString("x"));
  EXPECT_EQ(other.units(), u"Do Not Send");
  EXPECT_STREQ(other.ConvertToChar(), "Do Not Send");
}

}  // namespace
