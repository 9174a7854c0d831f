/*
 * Checks the bounded UTF-16 helpers against buffers prefilled with a marker, so that a write
 * outside the permitted range shows up. ToWide has to clear its full capacity, whereas CopyWide
 * has to leave the units behind its terminator as they were; both refuse null pointers.
 */
#include "WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ToWide, convertsAndCutsToCapacity) {
  struct Case {
    const char* name;
    std::string source;
    std::size_t capacity;
    std::u16string expected;
  };
  // Capacity counts UTF-16 units, not bytes: the nine bytes of the utf8 case become six units and
  // fit in 8. With capacity 4, "abc" fits exactly beside its terminator and "abcd" loses its last
  // letter.
  const Case cases[] = {
      {"ascii", "abc", 8, u"abc"},
      {"utf8", "caf\xC3\xA9 \xE2\x82\xAC", 8, u"café €"},
      {"fits_exactly", "abc", 4, u"abc"},
      {"cut_one", "abcd", 4, u"abc"},
      {"capacity_one", "abc", 1, u""},
      {"empty", "", 4, u""},
      {"invalid_byte",
       "a\xFF"
       "b",
       8, u"a\uFFFDb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[16];
    // The marker differs from the terminator, so cleared units and untouched units can be told
    // apart below.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(ToWide(buffer, c.capacity, c.source.c_str()), 0);
    EXPECT_EQ(std::u16string(buffer), c.expected);
    // All capacity units are cleared first; nothing past the capacity is written.
    for (std::size_t i = c.expected.size(); i < c.capacity; ++i)
      EXPECT_EQ(buffer[i], u'\0');
    for (std::size_t i = c.capacity; i < 16; ++i)
      EXPECT_EQ(buffer[i], u'#');
  }
}

TEST(ToWide, pathOf1040UnitsOrMoreKeepsItsFirst1039) {
  char16_t buffer[1040];
  const std::string path(1500, 'p');
  ASSERT_EQ(ToWide(buffer, 1040, path.c_str()), 0);
  EXPECT_EQ(std::u16string(buffer).size(), 1039u);
  // 1039 units and the terminator fill the buffer exactly, so this path is kept whole.
  const std::string exact(1039, 'q');
  ASSERT_EQ(ToWide(buffer, 1040, exact.c_str()), 0);
  EXPECT_EQ(std::u16string(buffer), std::u16string(1039, u'q'));
}

TEST(ToWide, nullArgumentsWriteNothing) {
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(ToWide(nullptr, 4, "a"), -1);
  EXPECT_EQ(ToWide(buffer, 4, nullptr), -1);
  // A null source has to be refused before the destination is cleared.
  EXPECT_EQ(buffer[0], u'x');
}

TEST(CopyWide, copiesUpToCapacityAndLeavesTheRestAlone) {
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  ASSERT_EQ(CopyWide(buffer, 4, u"abcdef"), 0);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(buffer[4], u'#');

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  ASSERT_EQ(CopyWide(buffer, 8, u"ab"), 0);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  // Units 0 to 2 hold "ab" and its terminator, so unit 3 is the first that must still carry the
  // marker.
  EXPECT_EQ(buffer[3], u'#');  // units behind the terminator are not touched

  ASSERT_EQ(CopyWide(buffer, 1, u"abc"), 0);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(CopyWide(nullptr, 4, u"a"), -1);
  EXPECT_EQ(CopyWide(buffer, 4, nullptr), -1);
}

}  // namespace
