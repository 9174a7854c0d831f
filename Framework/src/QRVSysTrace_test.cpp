// The named trace: line format, destination, whole lines from several threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

// Checks the lines that QRVSysTrace writes: their layout, the escaping of control characters, the
// choice of destination and their wholeness under concurrent writers. A test usually opens a
// TraceCapture, calls the trace and then compares the captured lines or messages. The destination
// variable, the time zone and standard error belong to the whole process, so tests that change
// them must not overlap with others. In this pattern groups 1 to 6 are the date and time fields, 7
// the name, 8 the level and 9 the message with any file and line; the milliseconds have no group.
const std::regex kLine(
    R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.\d{3}Z ([^ ]+) (Info|Warning|Error): (.*)$)");

class ServicesTraceLines : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QRVSysTraceCreate__(&trace_, "WATCHDOG"), 0); }
  // TearDown runs even when SetUp has failed, and a failed create leaves the pointer null.
  void TearDown() override {
    if (trace_ != nullptr) {
      QRVSysTraceDestroy__(&trace_);
    }
  }
  QRVSysTrace* trace_ = nullptr;
};

TEST_F(ServicesTraceLines, LinesCarryUtcTimeNameLevelAndMessage) {
  // A local zone far from UTC shows a timestamp taken in local time.
  ScopedEnv zone("TZ", "XYZ-14");
  // Makes the C library take up the new zone. The POSIX sign is reversed, so XYZ-14 lies 14 hours
  // ahead of UTC and a local timestamp would fall far outside the window checked below.
  tzset();
  TraceCapture capture;
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(trace_->Info("File %ls sent to %s (%d)", u"r\u00E9port.zip", "host", 7), 0);
  EXPECT_EQ(trace_->Warning("low %02ld", 5L), 0);
  EXPECT_EQ(trace_->Error("Decisions.cpp", 42, "plug-in gave %d", -3), 0);
  const std::time_t after = std::time(nullptr);
  unsetenv("TZ");
  tzset();

  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Info", "File r\xC3\xA9port.zip sent to host (7)"},
      {"Warning", "low 05"},
      {"Error", "plug-in gave -3 (Decisions.cpp:42)"},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, kLine));
    EXPECT_EQ(m[7], "WATCHDOG");
    EXPECT_EQ(m[8], expected[i].first);
    EXPECT_EQ(m[9], expected[i].second);
    std::tm utc{};
    // tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    utc.tm_year = std::stoi(m[1]) - 1900;
    utc.tm_mon = std::stoi(m[2]) - 1;
    utc.tm_mday = std::stoi(m[3]);
    utc.tm_hour = std::stoi(m[4]);
    utc.tm_min = std::stoi(m[5]);
    utc.tm_sec = std::stoi(m[6]);
    // timegm reads the fields as UTC; mktime would apply the local zone and hide the very error
    // looked for.
    const std::time_t stamped = timegm(&utc);
    // The stamp is cut to whole seconds and comes from a separate clock reading, hence one second
    // of slack on each side.
    EXPECT_GE(stamped, before - 1);
    EXPECT_LE(stamped, after + 1);
  }
}

TEST_F(ServicesTraceLines, LineBreaksInsideAMessageAreEscaped) {
  TraceCapture capture;
  // Escaping follows formatting, so breaks in the format and in an argument are treated alike.
  trace_->Info("first\nsecond\r\nthird %s", "x\ny");
  // The file name is escaped by a call of its own, apart from the message.
  trace_->Error("a\nb.cpp", 1, "m");
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(capture.Messages("Info").at(0), "first\\nsecond\\r\\nthird x\\ny");
  EXPECT_EQ(capture.Messages("Error").at(0), "m (a\\nb.cpp:1)");
}

TEST_F(ServicesTraceLines, DestinationIsReadAtEveryLine) {
  ScopedTempDir dir;
  {
    // The same trace object serves both files, so only a fresh lookup of the variable can move the
    // second line to the other one.
    ScopedEnv first("QRVSYS_TRACE_FILE", dir.Join("one.log"));
    trace_->Info("to one");
  }
  {
    ScopedEnv second("QRVSYS_TRACE_FILE", dir.Join("two.log"));
    trace_->Info("to two");
  }
  EXPECT_NE(ReadFile(dir.Join("one.log")).find("Info: to one\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.Join("one.log")).find("to two"), std::string::npos);
  EXPECT_NE(ReadFile(dir.Join("two.log")).find("Info: to two\n"), std::string::npos);

  // Without the variable the line goes to standard error.
  ScopedEnv unset("QRVSYS_TRACE_FILE", std::nullopt);
  const std::string errPath = dir.Join("stderr.txt");
  // Keeps the real standard error so that it can be put back before the expectations below, whose
  // failures may be printed there.
  const int saved = dup(STDERR_FILENO);
  const int redirected = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(redirected, 0);
  dup2(redirected, STDERR_FILENO);
  trace_->Warning("to stderr");
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(redirected);
  EXPECT_NE(ReadFile(errPath).find(" WATCHDOG Warning: to stderr\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.Join("two.log")).find("to stderr"), std::string::npos);
}

TEST_F(ServicesTraceLines, UnwritableDestinationGivesMinusOne) {
  ScopedTempDir dir;
  // Opening the file may create it but not its folder, so the open fails and the -1 travels back
  // through Info.
  ScopedEnv env("QRVSYS_TRACE_FILE", dir.Join("missing-folder/trace.log"));
  EXPECT_EQ(trace_->Info("lost"), -1);
}

TEST_F(ServicesTraceLines, ConcurrentWritersNeverInterleaveLines) {
  TraceCapture capture;
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 200;
  const std::string payload(3000, 'p');  // long lines are where torn writes show
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds each thread until all eight have arrived, so that their writes overlap as much as
      // possible.
      start.arrive_and_wait();
      for (int i = 0; i < kLinesEach; ++i) {
        trace_->Info("thread %d line %d %s end", t, i, payload.c_str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
  const std::string head = " WATCHDOG Info: thread ";
  const std::string tail = " " + payload + " end";
  // One flag for each thread and line number. With exactly 8 * 200 = 1600 lines and every flag set
  // at the end, no line is lost or doubled.
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLinesEach, false));
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 80));
    // A stamp such as "2026-12-23T10:15:30.123Z" has 24 characters. The length check keeps the
    // offsets below within the line and leaves room for the numbers between head and tail.
    ASSERT_GT(line.size(), 24 + head.size() + tail.size());
    ASSERT_TRUE(std::regex_match(line.substr(0, 24), stamp));
    ASSERT_EQ(line.compare(24, head.size(), head), 0);
    ASSERT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0);
    int t = -1;
    int i = -1;
    const std::string middle = line.substr(24 + head.size());
    ASSERT_EQ(std::sscanf(middle.c_str(), "%d line %d ", &t, &i), 2);
    // Must come before the numbers are used as indexes into seen.
    ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kLinesEach);
    seen[t][i] = true;
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLinesEach; ++i) {
      EXPECT_TRUE(seen[t][i]) << "thread " << t << " line " << i;
    }
  }
}

TEST(ServicesTrace, CreateAndDestroyReportMisuse) {
  // A non-null start value shows that a failed create sets the pointer to null. The destroy call
  // below relies on that: it would otherwise delete this invalid address.
  QRVSysTrace* trace = reinterpret_cast<QRVSysTrace*>(0x1);
  EXPECT_EQ(QRVSysTraceCreate__(&trace, nullptr), -1);
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(QRVSysTraceCreate__(nullptr, "WATCHDOG"), -1);
  EXPECT_EQ(QRVSysTraceDestroy__(&trace), -1);
  EXPECT_EQ(QRVSysTraceDestroy__(nullptr), -1);
  ASSERT_EQ(QRVSysTraceCreate__(&trace, "WATCHDOG"), 0);
  ASSERT_NE(trace, nullptr);
  EXPECT_STREQ(trace->GetName(), "WATCHDOG");
  EXPECT_EQ(QRVSysTraceDestroy__(&trace), 0);
}

}  // namespace
