#include "TempName.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

namespace {

TEST(TempNameTest, ReplacesTheSixXWithLettersAndDigits) {
  ScopedTempDir dir;
  std::set<std::u16string> names;
  for (int i = 0; i < 50; ++i) {
    char16_t name[512] = u"apprp_XXXXXX";
    ASSERT_EQ(MakeTempName(name, 512, dir.path().c_str()), 0);
    const std::string text = ZINUtf16ToUtf8(name);
    EXPECT_TRUE(std::regex_match(text, std::regex("apprp_[A-Za-z0-9]{6}"))) << text;
    EXPECT_FALSE(PathExists(dir.Join(text)));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);  // never the same name twice in a row
}

TEST(TempNameTest, RefusesWhatIsNotATemplate) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t capacity;
  } cases[] = {
      {"five_x", u"apprp_XXXXX", 512},
      {"x_not_at_end", u"apprp_XXXXXX.d", 512},
      {"lower_case_x", u"apprp_xxxxxx", 512},
      {"empty", u"", 512},
      {"unterminated_within_capacity", u"apprp_XXXXXX", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string buffer = c.text;
    buffer.resize(std::max<std::size_t>(c.capacity, buffer.size() + 1), u'\0');
    const std::u16string before = buffer;
    EXPECT_EQ(MakeTempName(buffer.data(), c.capacity, dir.path().c_str()), -1);
    EXPECT_EQ(buffer, before);
  }
  char16_t name[16] = u"apprp_XXXXXX";
  EXPECT_EQ(MakeTempName(nullptr, 16, dir.path().c_str()), -1);
  EXPECT_EQ(MakeTempName(name, 16, nullptr), -1);
  EXPECT_EQ(std::u16string(name), u"apprp_XXXXXX");
}

TEST(TempNameTest, ATemplateOfOnlyTheSuffixWorks) {
  ScopedTempDir dir;
  char16_t name[7] = u"XXXXXX";
  ASSERT_EQ(MakeTempName(name, 7, dir.path().c_str()), 0);
  EXPECT_TRUE(std::regex_match(ZINUtf16ToUtf8(name), std::regex("[A-Za-z0-9]{6}")));
}

}  // namespace
