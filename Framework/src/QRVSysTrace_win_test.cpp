// The trace on Windows: appended through CreateFileW, one WriteFile per line, whole lines from
// many threads, a file name outside the code page.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

// The file already holds a line, so an open that truncated it would fail the match. regex_match
// has to cover the whole text, so the two calls must add exactly two lines. A null file name is
// expected as "?" before the 7, and the newline inside the message as a backslash and an "n",
// which keeps one message on one line.
TEST(WindowsTrace, LinesHaveTheirFormAndAreAppended) {
  ScopedTempDir dir;
  const std::string file = dir.Join("trace.log");
  ASSERT_TRUE(WriteFile(file, "earlier line\n"));
  ScopedEnv env("QRVSYS_TRACE_FILE", file);
  QRVSysTrace trace("WinTrace");
  EXPECT_EQ(trace.Info("count %d of %s", 3, "three"), 0);
  EXPECT_EQ(trace.Error(nullptr, 7, "two\nlines"), 0);
  const std::string text = ReadFile(file);
  const std::regex form(
      "earlier line\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z WinTrace Info: count 3 of three\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z WinTrace Error: two\\\\nlines "
      "\\(\\?:7\\)\n");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
}

TEST(WindowsTrace, FileNameOutsideTheCodePage) {
  ScopedTempDir dir;
  // Two characters of three UTF-8 bytes, then one of four bytes that takes a surrogate pair in
  // UTF-16.
  const std::string file = dir.Join("\xE6\x97\xA5\xE8\xAA\x8C-\xF0\x9F\x93\x9C.log");
  ScopedEnv env("QRVSYS_TRACE_FILE", file);
  QRVSysTrace trace("WinTrace");
  ASSERT_EQ(trace.Warning("%ls", u"\u00e9t\u00e9"), 0);
  EXPECT_NE(ReadFile(file).find("WinTrace Warning: \xC3\xA9t\xC3\xA9\n"), std::string::npos);
}

// Each thread has its own QRVSysTrace, so the destination is what they share. The results of Info
// are not looked at inside the threads; a lost line shows in the count, which must be 8 x 200 =
// 1600, and a torn one fails the pattern.
TEST(WindowsTrace, LinesOfManyThreadsStayWhole) {
  TraceCapture capture;
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &payload] {
      QRVSysTrace trace("WinTrace");
      for (int i = 0; i < kLines; ++i) {
        trace.Info("%d/%d %s", t, i, payload.c_str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::vector<std::string> messages = capture.Messages("Info");
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kLines));
  const std::regex whole("\\d/\\d+ p{300}");
  for (const std::string& message : messages) {
    ASSERT_TRUE(std::regex_match(message, whole)) << message;
  }
}

TEST(WindowsTrace, UnwritableDestinationGivesMinusOne) {
  ScopedTempDir dir;
  // OPEN_ALWAYS creates a file but not its folders, so the open fails and Info passes the -1 on.
  ScopedEnv env("QRVSYS_TRACE_FILE", dir.Join("missing/trace.log"));
  QRVSysTrace trace("WinTrace");
  EXPECT_EQ(trace.Info("lost"), -1);
}

}  // namespace
