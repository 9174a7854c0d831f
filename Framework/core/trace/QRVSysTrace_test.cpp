// SPDX-License-Identifier: MIT
// The named trace: line format, destination, whole lines from several threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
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

const std::regex kLine(
    R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.\d{3}Z ([^ ]+) (Info|Warning|Error): (.*)$)");

class ServicesTraceLines : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QRVSysTraceCreate__(&trace_, "WATCHDOG"), 0); }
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
    utc.tm_year = std::stoi(m[1]) - 1900;
    utc.tm_mon = std::stoi(m[2]) - 1;
    utc.tm_mday = std::stoi(m[3]);
    utc.tm_hour = std::stoi(m[4]);
    utc.tm_min = std::stoi(m[5]);
    utc.tm_sec = std::stoi(m[6]);
    const std::time_t stamped = timegm(&utc);
    EXPECT_GE(stamped, before - 1);
    EXPECT_LE(stamped, after + 1);
  }
}

TEST_F(ServicesTraceLines, LineBreaksInsideAMessageAreEscaped) {
  TraceCapture capture;
  trace_->Info("first\nsecond\r\nthird %s", "x\ny");
  trace_->Error("a\nb.cpp", 1, "m");
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(capture.Messages("Info").at(0), "first\\nsecond\\r\\nthird x\\ny");
  EXPECT_EQ(capture.Messages("Error").at(0), "m (a\\nb.cpp:1)");
}

struct ControlCase {
  const char* name;
  std::string text;      // given to the trace through "%s"
  std::string expected;  // the message as the line holds it
};

// Nothing that a terminal acts on reaches the line raw; everything else stays byte for byte.
TEST_F(ServicesTraceLines, ControlCharactersAreEscapedAndAllElseKept) {
  std::string allC0;
  std::string allC0Escaped;
  for (int c = 0x01; c < 0x20; ++c) {
    allC0 += static_cast<char>(c);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    allC0Escaped += c == '\n' ? "\\n" : c == '\r' ? "\\r" : escaped;
  }
  const std::vector<ControlCase> cases = {
      {"escape_sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"bell_backspace_tab",
       "a\x07"
       "b\x08"
       "c\td",
       "a\\x07b\\x08c\\x09d"},
      {"every_c0_control", allC0, allC0Escaped},
      {"delete", "rub\x7fout", "rub\\x7fout"},
      {"line_breaks_keep_their_form", "a\r\nb", "a\\r\\nb"},
      {"c1_csi",
       "\xc2\x9b"
       "31m",
       "\\u009b31m"},
      {"c1_first_and_last", "\xc2\x80|\xc2\x9f", "\\u0080|\\u009f"},
      {"latin1_after_c1_kept", "\xc2\xa0\xc2\xa9 caf\xc3\xa9 \xc3\x9b",
       "\xc2\xa0\xc2\xa9 caf\xc3\xa9 \xc3\x9b"},
      {"other_scripts_kept", "\xe2\x86\x92 \xf0\x9f\x98\x80", "\xe2\x86\x92 \xf0\x9f\x98\x80"},
      // Not UTF-8 for a C1 control: kept as given.
      {"lone_continuation_byte_kept",
       "a\x9b"
       "b",
       "a\x9b"
       "b"},
      {"lead_byte_at_the_end_kept", "end\xc2", "end\xc2"},
      {"lead_byte_before_delete", "\xc2\x7f", "\xc2\\x7f"},
      {"backslashes_kept", "C:\\x1b\\n", "C:\\x1b\\n"},
      {"printable_ascii_kept", " ~!\"#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}",
       " ~!\"#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}"},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture capture;
    ASSERT_EQ(trace_->Warning("[%s]", c.text.c_str()), 0);
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(capture.Messages("Warning").at(0), "[" + c.expected + "]");
  }
}

// The same for what reaches the line in other ways: UTF-16 text, a character, the file name.
TEST_F(ServicesTraceLines, ControlsFromEveryArgumentAreEscaped) {
  TraceCapture capture;
  trace_->Info("wide %ls char %c nul %c", u"\u001b[2J\u009b\u00e9", 0x07, 0);
  trace_->Error("evil\x1b]0;title\x07.cpp", 3, "m\x1b");
  EXPECT_EQ(capture.Messages("Info").at(0), "wide \\x1b[2J\\u009b\xc3\xa9 char \\x07 nul \\x00");
  EXPECT_EQ(capture.Messages("Error").at(0), "m\\x1b (evil\\x1b]0;title\\x07.cpp:3)");
  for (const std::string& line : capture.Lines()) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
}

TEST_F(ServicesTraceLines, DestinationIsReadAtEveryLine) {
  ScopedTempDir dir;
  {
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

// Standard error sent to a file for the life of the object.
class StandardErrorCapture {
 public:
  explicit StandardErrorCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~StandardErrorCapture() { Restore(); }
  // Standard error as it was; what was written meanwhile.
  std::string Restore() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    return ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// Runs `calls` on a thread of its own. Should they wait on the FIFO for 10 s, `release` lets them
// go on (it opens the other end, or reads the pipe empty) and the test fails instead of hanging.
void WithoutWaiting(const std::function<void()>& calls, const std::function<void()>& release) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread thread([&] {
    calls();
    done.set_value();
  });
  if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the trace waited on its destination";
    release();
  }
  thread.join();
}

std::string DrainPipe(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// What a file that cannot be opened and a FIFO without a reader have in common: neither is a
// destination, and the line goes to standard error instead.
TEST_F(ServicesTraceLines, ALineThatReachesNoDestinationGoesToStandardError) {
  ScopedTempDir dir;
  const std::string fifo = dir.Join("trace.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& destination : {dir.Join("missing-folder/trace.log"), fifo}) {
    SCOPED_TRACE(destination);
    ScopedEnv env("QRVSYS_TRACE_FILE", destination);
    StandardErrorCapture errors(dir.Join("stderr.txt"));
    int result = 0;
    WithoutWaiting([&] { result = trace_->Info("to nobody %d", 1); },
                   [&] { DrainPipe(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); });
    const std::string written = errors.Restore();
    EXPECT_EQ(result, -1) << "the line did not reach the destination named";
    EXPECT_NE(written.find(" WATCHDOG Info: to nobody 1\n"), std::string::npos) << written;
  }
}

// A reader that stops reading: lines beyond what the pipe holds are dropped at once and counted,
// and the count is traced ahead of the first line that fits once the pipe has drained.
TEST_F(ServicesTraceLines, APipeThatIsNotReadDropsLinesAndTellsHowManyOnceDrained) {
  ScopedTempDir dir;
  const std::string fifo = dir.Join("trace.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ScopedEnv env("QRVSYS_TRACE_FILE", fifo);
  // One line in, then another writer fills the pipe to its last byte.
  ASSERT_EQ(trace_->Info("first"), 0);
  const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string chunk(4096, '.');
  while (write(filler, chunk.data(), chunk.size()) > 0) {
  }
  while (write(filler, chunk.data(), 1) > 0) {
  }
  close(filler);

  std::vector<int> results;
  WithoutWaiting(
      [&] {
        for (int i = 0; i < 5; ++i) {
          results.push_back(trace_->Info("dropped %d %s", i, std::string(300, 'x').c_str()));
        }
      },
      [&] { DrainPipe(reader); });
  EXPECT_EQ(results, std::vector<int>(5, -1));
  const std::string before = DrainPipe(reader);
  EXPECT_EQ(before.find("dropped"), std::string::npos) << "no part of a dropped line";
  EXPECT_NE(before.find(" WATCHDOG Info: first\n"), std::string::npos);

  ASSERT_EQ(trace_->Info("after"), 0);
  TraceCapture unused;  // the next lines go elsewhere: the count was told once
  trace_->Info("elsewhere");
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    const std::string text = DrainPipe(reader);
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(24),
            " WATCHDOG Warning: 5 trace lines were dropped: their destination had no room for "
            "them");
  EXPECT_EQ(lines[1].substr(24), " WATCHDOG Info: after");
  EXPECT_EQ(unused.Messages("Warning"), std::vector<std::string>{});
  close(reader);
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
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLinesEach, false));
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 80));
    ASSERT_GT(line.size(), 24 + head.size() + tail.size());
    ASSERT_TRUE(std::regex_match(line.substr(0, 24), stamp));
    ASSERT_EQ(line.compare(24, head.size(), head), 0);
    ASSERT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0);
    int t = -1;
    int i = -1;
    const std::string middle = line.substr(24 + head.size());
    ASSERT_EQ(std::sscanf(middle.c_str(), "%d line %d ", &t, &i), 2);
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
