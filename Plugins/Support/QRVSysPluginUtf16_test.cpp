/*
 * Checks the conversion of UTF-16 arguments to UTF-8 against literal bytes. Each row of the table
 * runs as its own test, and the rows cover both ends of the encoded lengths and surrogates that
 * lack a partner. A separate test covers how a NUL-terminated text is viewed.
 */
#include "QRVSysPluginUtf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf16Case {
  const char* name;
  std::u16string input;
  std::string expected;
};

// googletest finds this overload through the argument's namespace and prints the case's name when
// a test fails.
void PrintTo(const Utf16Case& utf16Case, std::ostream* out) {
  *out << utf16Case.name;
}

class Utf16ToUtf8Test : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8Test, encodesEachCodePoint) {
  EXPECT_EQ(qrvsys_plugin::Utf16ToUtf8(GetParam().input), GetParam().expected);
}

// The names end up in the test names, so they must be unique and hold only letters, digits and
// underscores. In surrogate_pair, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
// takes four bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8Test,
    testing::Values(
        Utf16Case{"empty", u"", ""}, Utf16Case{"ascii", u"http://a/b?c=1", "http://a/b?c=1"},
        Utf16Case{"two_byte_boundaries", u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
        Utf16Case{"three_byte_boundaries", u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF"},
        Utf16Case{"surrogate_pair", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
        Utf16Case{"highest_code_point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        Utf16Case{"lone_high_surrogate_at_end", std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},
        Utf16Case{"high_surrogate_before_plain_unit", std::u16string{0xD83D, u'b'},
                  "\xEF\xBF\xBD"
                  "b"},
        Utf16Case{"lone_low_surrogate", std::u16string{0xDE00, u'c'},
                  "\xEF\xBF\xBD"
                  "c"},
        Utf16Case{"reversed_pair", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

TEST(Utf16ViewTest, nullIsEmptyAndTextStopsAtTerminator) {
  EXPECT_TRUE(qrvsys_plugin::Utf16View(nullptr).empty());
  const char16_t text[] = {u'a', u'b', 0, u'c', 0};
  EXPECT_EQ(qrvsys_plugin::Utf16View(text), u"ab");
}

}  // namespace
