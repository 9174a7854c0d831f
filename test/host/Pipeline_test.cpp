// SPDX-License-Identifier: MIT
// The whole pipeline from outside: the watchdog host, the dialog, the reference HTTP plug-in and
// the project's report receiver on loopback, and the reference analysis plug-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "HostRunner.h"
#include "ScopedTempDir.h"
#include "ZipBuilder.h"

namespace {

// The receiver as a child process on a free loopback port; stopped when the object goes.
class Receiver {
 public:
  explicit Receiver(const std::string& store) {
    std::filesystem::create_directories(store);
    int out[2];
    if (pipe(out) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string script = std::string(QRVSYS_SOURCE_DIR) + "/tools/receiver/receiver.py";
      execlp("python3", "python3", script.c_str(), "--store", store.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    if (FILE* lines = fdopen(out[0], "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, lines) != nullptr) {
        std::sscanf(line, "listening %d", &port_);
      }
      std::fclose(lines);
    }
  }
  ~Receiver() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class PipelineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ZipBuilder()
                    .File("crash/minidump.dmp", std::string(200000, '\x5a'))
                    .File("logs/session.log", "started\nfinished\n")
                    .WriteTo(archive_));
    original_ = ReadFile(archive_);
    ASSERT_GT(receiver_.port(), 0);
  }

  HostRun Run(std::vector<std::string> recordFlags) {
    std::vector<std::string> args = {"--uuid",           "pipeline-1",    "--report",
                                     archive_,           "--comm-plugin", "QRVSysIRSendReportHttp",
                                     "--server",         receiver_.Url(), "--act",
                                     "SendReportYES@300"};
    args.insert(args.begin(), recordFlags.begin(), recordFlags.end());
    // No plug-in path: the installed layout has the reference plug-ins beside the dialog library.
    return RunHost(args, {{"TMPDIR", tmp_.path()}, {"QRVSYS_TRACE_FILE", tmp_.Join("trace.log")}});
  }

  ScopedTempDir tmp_;
  std::string store_ = tmp_.Join("received");
  std::string archive_ = tmp_.Join("report.zip");
  std::string original_;
  Receiver receiver_{tmp_.Join("received")};
};

TEST_F(PipelineTest, sendReportDeliversTheArchiveAndRemovesIt) {
  const HostRun run = Run({});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("status 4"), std::string::npos);
  ASSERT_TRUE(PathExists(store_ + "/1/archive")) << ReadFile(tmp_.Join("trace.log"));
  EXPECT_EQ(ReadFile(store_ + "/1/archive"), original_);
  EXPECT_EQ(ReadFile(store_ + "/1/uuid"), "pipeline-1");
  EXPECT_EQ(ReadFile(store_ + "/1/flags"), "16");  // not detailed
  EXPECT_FALSE(PathExists(archive_)) << "a delivered report is removed";
  EXPECT_FALSE(PathExists(archive_ + ".analysis.json"));
}

TEST_F(PipelineTest, fullReportKeepsTheArchiveAndWritesItsAnalysis) {
  const HostRun run = Run({"--detailed", "--crash"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(PathExists(store_ + "/1/archive"));
  EXPECT_EQ(ReadFile(store_ + "/1/flags"), "256");
  EXPECT_EQ(ReadFile(archive_), original_) << "kept for the analysis";
  const std::string analysis = ReadFile(archive_ + ".analysis.json");
  EXPECT_NE(analysis.find("crash/minidump.dmp"), std::string::npos) << analysis;
  EXPECT_NE(analysis.find("pipeline-1"), std::string::npos);
}

}  // namespace
