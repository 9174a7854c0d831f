// SPDX-License-Identifier: MIT
// The printf engine, narrow and wide flavours.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ZINFramework/ZINFormat.h"

namespace {

struct NarrowCase {
  const char* name;
  std::string actual;
  std::string expected;
};

TEST(ServicesFormat, NarrowFlavourFollowsPrintf) {
  const char* nullText = nullptr;
  const char16_t* nullUnits = nullptr;
  const std::vector<NarrowCase> cases = {
      {"zero_padded_long", ZINFormatNarrow("%02ld", 5L), "05"},
      {"negative_long", ZINFormatNarrow("%02ld", -1L), "-1"},
      {"two_digits", ZINFormatNarrow("%02ld", 15L), "15"},
      {"percent", ZINFormatNarrow("100%% of %d", 3), "100% of 3"},
      {"narrow_string", ZINFormatNarrow("[%s]", "abc"), "[abc]"},
      {"utf16_string_to_utf8", ZINFormatNarrow("%ls", u"h\u00E9\U0001F600"),
       "h\xC3\xA9\xF0\x9F\x98\x80"},
      {"null_narrow", ZINFormatNarrow("%s", nullText), "(null)"},
      {"null_utf16", ZINFormatNarrow("%ls", nullUnits), "(null)"},
      {"width_right", ZINFormatNarrow("%5s|", "ab"), "   ab|"},
      {"width_left", ZINFormatNarrow("%-5s|", "ab"), "ab   |"},
      {"width_smaller_than_text", ZINFormatNarrow("%2s", "abcd"), "abcd"},
      {"precision_narrow", ZINFormatNarrow("%.2s", "abcdef"), "ab"},
      {"precision_utf16_counts_units", ZINFormatNarrow("%.3ls", u"\u00E9\u00E9\u00E9\u00E9"),
       "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"precision_keeps_pair_whole", ZINFormatNarrow("%.2ls", u"\U0001F600x"), "\xF0\x9F\x98\x80"},
      {"precision_never_splits_pair", ZINFormatNarrow("%.1ls", u"\U0001F600x"), ""},
      {"star_width", ZINFormatNarrow("%*d|", 4, 7), "   7|"},
      {"negative_star_width_is_left", ZINFormatNarrow("%*d|", -4, 7), "7   |"},
      {"star_precision", ZINFormatNarrow("%.*f", 2, 3.14159), "3.14"},
      {"negative_star_precision_is_none", ZINFormatNarrow("%.*s", -1, "abc"), "abc"},
      {"star_precision_on_string", ZINFormatNarrow("%.*s", 1, "abc"), "a"},
      {"flags", ZINFormatNarrow("%+d % d %#o %#X %-3d|", 5, 5, 8u, 255u, 1), "+5  5 010 0XFF 1  |"},
      {"zero_flag_precision", ZINFormatNarrow("%08.3f", -1.5), "-001.500"},
      {"char_length", ZINFormatNarrow("%hhd %hhu", 300, 300), "44 44"},
      {"short_length", ZINFormatNarrow("%hu", 70000), "4464"},
      {"long_long", ZINFormatNarrow("%lld", LLONG_MIN), "-9223372036854775808"},
      {"unsigned_long_long", ZINFormatNarrow("%llu", ULLONG_MAX), "18446744073709551615"},
      {"size_t", ZINFormatNarrow("%zu", SIZE_MAX), "18446744073709551615"},
      {"ptrdiff", ZINFormatNarrow("%td", static_cast<std::ptrdiff_t>(-3)), "-3"},
      {"intmax", ZINFormatNarrow("%jd", INTMAX_MIN), "-9223372036854775808"},
      {"exponent", ZINFormatNarrow("%.2e", 12345.0), "1.23e+04"},
      {"general", ZINFormatNarrow("%g", 0.0001), "0.0001"},
      {"long_double", ZINFormatNarrow("%.1Lf", 2.25L), "2.2"},
      {"hex_float", ZINFormatNarrow("%a", 1.0), "0x1p+0"},
      {"char", ZINFormatNarrow("%c%3c", 'x', 'y'), "x  y"},
      {"utf16_char", ZINFormatNarrow("%lc", static_cast<int>(u'\u00E9')), "\xC3\xA9"},
      {"mixed_after_string", ZINFormatNarrow("%s=%d,%ls=%u", "a", -2, u"b", 3u), "a=-2,b=3"},
      {"wide_output_over_small_buffer", ZINFormatNarrow("%200d", 1), std::string(199, ' ') + "1"},
      {"unknown_conversion_as_written", ZINFormatNarrow("%y%d", 4), "%y4"},
      {"unfinished_at_end", ZINFormatNarrow("50%"), "50%"},
      {"null_format", ZINFormatNarrow(nullptr), ""},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(ServicesFormat, PercentNIsNeverWrittenAndKeepsLaterArguments) {
  int narrowTarget = 42;
  EXPECT_EQ(ZINFormatNarrow("ab%ncd%d", &narrowTarget, 9), "abcd9");
  EXPECT_EQ(narrowTarget, 42);
  long long wideTarget = 43;
  EXPECT_EQ(ZINFormatWide(u"x%lln%ls", &wideTarget, u"y"), u"xy");
  EXPECT_EQ(wideTarget, 43);
}

struct WideCase {
  const char* name;
  std::u16string actual;
  std::u16string expected;
};

TEST(ServicesFormat, WideFlavourTakesUtf16Strings) {
  const char16_t* nullUnits = nullptr;
  const std::vector<WideCase> cases = {
      {"plain_s_is_utf16", ZINFormatWide(u"%s=%d", u"\u00E9", 3), u"\u00E9=3"},
      {"ls_is_utf16", ZINFormatWide(u"%ls", u"\U0001F600"), u"\U0001F600"},
      {"hs_is_utf8", ZINFormatWide(u"%hs", "caf\xC3\xA9"), u"caf\u00E9"},
      {"width_counts_units", ZINFormatWide(u"%4s|", u"\u00E9"), u"   \u00E9|"},
      {"precision_counts_units", ZINFormatWide(u"%.2s", u"\u00E9bc"), u"\u00E9b"},
      {"precision_never_splits_pair", ZINFormatWide(u"%.1s", u"\U0001F600"), u""},
      {"null", ZINFormatWide(u"%s", nullUnits), u"(null)"},
      {"numbers", ZINFormatWide(u"%02ld %x %.1f", 5L, 255u, 0.25), u"05 ff 0.2"},
      {"char_is_unit", ZINFormatWide(u"%c", static_cast<int>(u'\u20AC')), u"\u20AC"},
      {"narrow_char", ZINFormatWide(u"%hc", 'q'), u"q"},
      {"percent", ZINFormatWide(u"%%"), u"%"},
      {"text_kept", ZINFormatWide(u"\u00E9t\u00E9 %d", 1), u"\u00E9t\u00E9 1"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

}  // namespace
