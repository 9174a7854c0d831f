// SPDX-License-Identifier: MIT
// The host tests' POSIX cases: FIFOs, devices and symbolic links at a record file's name, and a
// FIFO as the trace's destination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>

#include "HostRunner.h"
#include "HostTestCases.h"

std::vector<NotARegularFile> NotRegularRecordFiles(const ScopedTempDir& dir) {
  EXPECT_EQ(mkfifo(dir.Join("record.fifo").c_str(), 0600), 0);
  EXPECT_EQ(mkdir(dir.Join("record.dir").c_str(), 0700), 0);
  return {{"fifo", dir.Join("record.fifo"), nullptr},
          {"character_device", "/dev/null", nullptr},
          {"directory", dir.Join("record.dir"), nullptr}};
}

std::vector<RecordSwap> SystemRecordSwaps() {
  return {{"fifo",
           [](const std::string& file, const std::string&) {
             ASSERT_EQ(unlink(file.c_str()), 0);
             ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
           },
           false},
          {"link_to_another_file",
           [](const std::string& file, const std::string& other) {
             ASSERT_EQ(unlink(file.c_str()), 0);
             ASSERT_EQ(symlink(other.c_str(), file.c_str()), 0);
           },
           false}};
}

std::vector<UnwritableOutput> SystemUnwritableOutputs(const ScopedTempDir& dir) {
  EXPECT_EQ(mkfifo(dir.Join("unread.fifo").c_str(), 0600), 0);
  EXPECT_EQ(mkfifo(dir.Join("stalled.fifo").c_str(), 0600), 0);
  // A reader that takes nothing, behind the smallest pipe the system makes: more than a page
  // waits for it.
  const int reader = open(dir.Join("stalled.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(reader, 0);
  EXPECT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  std::shared_ptr<void> keep(new int(reader), [](void* fd) {
    close(*static_cast<int*>(fd));
    delete static_cast<int*>(fd);
  });
  return {
      {"fifo_without_reader", dir.Join("unread.fifo"), nullptr,
       "a FIFO or device that nobody reads"},
      {"fifo_whose_reader_takes_nothing", dir.Join("stalled.fifo"), keep, "the reader took only "},
      {"full_device", "/dev/full", nullptr, "No space left on device"}};
}

std::string DeepDirectory(const ScopedTempDir& dir, std::size_t length) {
  std::string path = dir.path();
  while (path.size() < length) {
    path += "/deep-folder-" + std::to_string(path.size());
  }
  std::filesystem::create_directories(path);
  return path;
}

std::string OpenableName(const std::string& name) {
  return name;
}

std::string ScreenshotLimitation() {
  return {};
}

namespace {

std::string DrainPipe(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// A FIFO as the trace's destination never holds the interface thread: with no reader its lines go
// to standard error, and with a reader that has stopped reading (the pipe full) they are dropped.
// Either way the factory returns, the scripted press comes and the dialog ends. A host that waits
// on the FIFO is killed by the timeout, and fails here.
TEST(HostTraceTest, aFifoAsTheTraceNeverHoldsTheDialog) {
  for (const bool withReader : {false, true}) {
    SCOPED_TRACE(withReader ? "reader_that_stopped_reading" : "no_reader");
    ScopedTempDir tmp;
    const std::string fifo = tmp.Join("trace.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = -1;
    std::string filler;
    if (withReader) {
      reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      for (const std::string byte(1, '.'); write(writer, byte.data(), 1) == 1;) {
        filler += byte;
      }
      close(writer);
    }
    HostEnv env = TempDirEnv(tmp.path());
    env.insert(env.end(), {{"QRVSYS_TRACE_FILE", fifo},
                           {"QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR},
                           {"QRVSYS_RECORDING_FILE", tmp.Join("calls.jsonl")},
                           {"ZIN_MSGCATALOG_PATH", tmp.Join("none")}});
    const HostRun run = RunHost(
        {"--detailed", "--crash", "--uuid", "trace-fifo", "--act", "SendReportNO@300", "--timings"},
        env, 30);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* event : {"timing shown ", "timing act:SendReportNO ", "timing destroyed "}) {
      EXPECT_NE(run.out.find(event), std::string::npos) << event << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
    if (withReader) {
      EXPECT_EQ(DrainPipe(reader), filler) << "no line, nor a part of one, got in";
      EXPECT_EQ(run.err.find(" WATCHDOG "), std::string::npos) << run.err;
      close(reader);
    } else {
      EXPECT_NE(run.err.find(" WATCHDOG Info: "), std::string::npos) << run.err;
    }
  }
}

}  // namespace
