// SPDX-License-Identifier: MIT
// The trace on Windows: appended through CreateFileW, one WriteFile per line, whole lines from
// many threads, a file name outside the code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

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
  const std::string file = dir.Join("\xE6\x97\xA5\xE8\xAA\x8C-\xF0\x9F\x93\x9C.log");
  ScopedEnv env("QRVSYS_TRACE_FILE", file);
  QRVSysTrace trace("WinTrace");
  ASSERT_EQ(trace.Warning("%ls", u"\u00e9t\u00e9"), 0);
  EXPECT_NE(ReadFile(file).find("WinTrace Warning: \xC3\xA9t\xC3\xA9\n"), std::string::npos);
}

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

// Standard error sent to a file for the life of the object, as the trace finds it: the process's
// standard error handle.
class StandardErrorCapture {
 public:
  explicit StandardErrorCapture(const std::string& path) : path_(path) {
    saved_ = GetStdHandle(STD_ERROR_HANDLE);
    file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, file_);
  }
  ~StandardErrorCapture() { Restore(); }
  std::string Restore() {
    if (file_ != INVALID_HANDLE_VALUE) {
      SetStdHandle(STD_ERROR_HANDLE, saved_);
      CloseHandle(file_);
      file_ = INVALID_HANDLE_VALUE;
    }
    return ReadFile(path_);
  }

 private:
  std::string path_;
  HANDLE saved_ = nullptr;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Neither a file that cannot be opened nor a pipe is a destination: a pipe's server that stopped
// reading would hold every later line. The lines go to standard error at once instead; should
// they wait for 10 s, the pipe is closed and the test fails instead of hanging.
TEST(WindowsTrace, ALineThatReachesNoDestinationGoesToStandardError) {
  ScopedTempDir dir;
  const std::string pipeName = "\\\\.\\pipe\\qrvsys-trace-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 64, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::string& destination : {dir.Join("missing\\trace.log"), pipeName}) {
    SCOPED_TRACE(destination);
    ScopedEnv env("QRVSYS_TRACE_FILE", destination);
    StandardErrorCapture errors(dir.Join("stderr.txt"));
    std::vector<int> results;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread calls([&] {
      QRVSysTrace trace("WinTrace");
      for (int i = 0; i < 50; ++i) {
        results.push_back(trace.Info("to nobody %d %s", i, std::string(300, 'x').c_str()));
      }
      done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the trace waited on its destination";
      CloseHandle(server);
      server = INVALID_HANDLE_VALUE;
    }
    calls.join();
    const std::string written = errors.Restore();
    EXPECT_EQ(results, std::vector<int>(50, -1));
    for (int i = 0; i < 50; ++i) {
      EXPECT_NE(written.find(" WinTrace Info: to nobody " + std::to_string(i) + " x"),
                std::string::npos)
          << i;
    }
  }
  if (server != INVALID_HANDLE_VALUE) {
    CloseHandle(server);
  }
}

TEST(WindowsTrace, UnwritableDestinationGivesMinusOne) {
  ScopedTempDir dir;
  ScopedEnv env("QRVSYS_TRACE_FILE", dir.Join("missing/trace.log"));
  QRVSysTrace trace("WinTrace");
  EXPECT_EQ(trace.Info("lost"), -1);
}

}  // namespace
