/*
 * Feeds literal text to ParseRecordedCalls and compares the calls field by field, first for
 * well-formed lines, then for malformed ones.
 */
#include "RecordedCalls.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordedCalls, readsEachLineWithItsEscapesAndCharacters) {
  // Escapes are undone twice: four backslashes here are two in the JSON and one in arg3. The
  // numberIsNull member is not read and must not disturb the rest.
  const std::vector<PluginCall> calls = ParseRecordedCalls(
      "{\"entry\":\"com\",\"arg1\":\"https://a.test/up\",\"arg2\":\"u-1\",\"arg3\":\"C:\\\\r\\\\"
      "x.zip\",\"number\":272,\"numberIsNull\":false}\n"
      "{ \"entry\" : \"analysis\", \"arg1\": \"tab\\there \\\"q\\\" \\/\", \"arg2\": "
      "\"\xC3\xA9\xE6\x97\xA5\", \"arg3\": \"\\ud83d\\ude00\\u0001\", \"number\": -1 }\n");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].entry, "com");
  EXPECT_EQ(calls[0].arg1, u"https://a.test/up");
  EXPECT_EQ(calls[0].arg2, u"u-1");
  EXPECT_EQ(calls[0].arg3, u"C:\\r\\x.zip");
  EXPECT_EQ(calls[0].number, 272);
  EXPECT_EQ(calls[1].entry, "analysis");
  EXPECT_EQ(calls[1].arg1, u"tab\there \"q\" /");
  EXPECT_EQ(calls[1].arg2, u"\u00E9\u65E5");
  EXPECT_EQ(calls[1].arg3, u"\U0001F600\u0001");
  EXPECT_EQ(calls[1].number, -1);
}

// A line the reader cannot take shows up as such instead of vanishing or passing for a call.
TEST(RecordedCalls, aLineThatIsNotAnObjectIsShownAsUnreadable) {
  struct Case {
    const char* name;
    const char* line;
  };
  // The array is valid JSON and fails only the is_object check; the other three fail in the
  // parser, which also refuses text after a complete object.
  for (const Case& c :
       {Case{"cut_short", "{\"entry\":\"com\",\"arg1\":\"x"}, Case{"not_an_object", "[\"com\"]"},
        Case{"bad_escape", "{\"entry\":\"c\\qom\"}"},
        Case{"trailing_text", "{\"entry\":\"com\"} more"}}) {
    SCOPED_TRACE(c.name);
    const std::vector<PluginCall> calls = ParseRecordedCalls(std::string(c.line) + "\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, std::string("<unreadable line: ") + c.line + ">");
  }
  EXPECT_TRUE(ParseRecordedCalls("").empty());
}

}  // namespace
