// SPDX-License-Identifier: MIT
// The nesting bound every JSON reader asks before it parses: what counts as a level and what
// does not.
#include "ZINFramework/QRVSysJsonDepth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Arrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string Objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    text += "{\"a\":";
  }
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonDepth, OnlyBracketsOutsideStringsCountAsLevels) {
  struct Case {
    const char* name;
    std::string text;
    bool within;
  };
  const Case cases[] = {
      {"scalar", "17", true},
      {"empty", "", true},
      {"arrays_at_the_bound", Arrays(kQRVSysJsonDeepest), true},
      {"arrays_one_deeper", Arrays(kQRVSysJsonDeepest + 1), false},
      {"objects_at_the_bound", Objects(kQRVSysJsonDeepest), true},
      {"objects_one_deeper", Objects(kQRVSysJsonDeepest + 1), false},
      {"ten_thousand_levels", Objects(10000), false},
      {"mixed_one_deeper", "{\"x\":" + Arrays(kQRVSysJsonDeepest) + "}", false},
      {"siblings_do_not_add_up",
       "[" + Arrays(kQRVSysJsonDeepest - 1) + "," + Arrays(kQRVSysJsonDeepest - 1) + "]", true},
      {"brackets_in_a_text", "[\"" + std::string(200, '[') + "\"]", true},
      {"escaped_quote_keeps_the_text_open", "[\"\\\"" + std::string(200, '{') + "\"]", true},
      {"escaped_backslash_ends_before_the_quote",
       "[\"\\\\\"" + std::string(kQRVSysJsonDeepest, '['), false},
      {"unterminated_text_hides_nothing_deeper", "[\"" + std::string(500, '['), true},
      {"stray_closers_give_no_credit", std::string(10, ']') + Arrays(kQRVSysJsonDeepest + 1),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QRVSysJsonNestingWithin(c.text), c.within);
  }
}

TEST(JsonDepth, TheBoundIsTheCallersWhenGiven) {
  EXPECT_TRUE(QRVSysJsonNestingWithin("[[1]]", 2));
  EXPECT_FALSE(QRVSysJsonNestingWithin("[[[1]]]", 2));
  EXPECT_TRUE(QRVSysJsonNestingWithin("1", 0));
  EXPECT_FALSE(QRVSysJsonNestingWithin("{}", 0));
}

}  // namespace
