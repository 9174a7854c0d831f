// SPDX-License-Identifier: MIT
// The host asked to end by a signal while its dialog is up, and what a host that was killed leaves
// for the next one: end to end, with the real host, its dialog, its preview folder and signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HostRunner.h"
#include "HostileArchives.h"
#include "RecordBuilder.h"
#include "ScopedTempDir.h"
#include "SlowPreviewHost.h"
#include "ZipBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits at most `seconds` for `done`, looking every few milliseconds: what the test waits for
// happens in another process, which has no way to tell it.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class HostSignalTest : public testing::Test {
 protected:
  HostEnv Env() const {
    HostEnv env = TempDirEnv(tmp_.path());
    env.insert(env.end(), {{"QRVSYS_TRACE_FILE", tmp_.Join("trace.log")},
                           {"QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR},
                           {"QRVSYS_RECORDING_FILE", tmp_.Join("calls.jsonl")},
                           {"ZIN_MSGCATALOG_PATH", tmp_.Join("none")},
                           // The preview is prepared but no folder window opens.
                           {"PLX_ODT_IN", "1"}});
    return env;
  }

  // A record file of a detailed crash report whose archive holds a secret.
  std::string RecordFile(const std::string& tag) const {
    const std::string archive = tmp_.Join(tag + ".zip");
    EXPECT_TRUE(ZipBuilder().File("secret.txt", "the report's contents").WriteTo(archive));
    const SendReportRecord record = RecordBuilder()
                                        .Detailed(true)
                                        .Crash(true)
                                        .Uuid("host-" + tag)
                                        .ReportPath(archive)
                                        .CommPlugin("QRVSysTestComPlugin")
                                        .ServerUrl("http://127.0.0.1:9/")
                                        .Build();
    const std::string file = tmp_.Join(tag + ".rec");
    EXPECT_TRUE(
        WriteFile(file, std::string(reinterpret_cast<const char*>(&record), sizeof record)));
    return file;
  }

  // The preview folders in the temporary directory that hold the unpacked report.
  std::vector<std::string> UnpackedPreviews() const {
    std::vector<std::string> unpacked;
    for (const std::string& dir : PreviewDirs(tmp_.path())) {
      if (PathExists(dir + "/secret.txt")) {
        unpacked.push_back(dir);
      }
    }
    return unpacked;
  }

  ScopedTempDir tmp_;
};

struct SignalCase {
  const char* name;
  int signal;
};

// A signal is no decision: nothing is sent, the unpacked report goes, the record is written back
// with its status (still awaiting a decision) and the host then ends by the signal, as the one
// who sent it expects.
TEST_F(HostSignalTest, aSignalAfterPreviewContentRemovesThePreviewAndWritesTheRecord) {
  for (const SignalCase& c : {SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                              SignalCase{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(c.name);
    const std::string record = RecordFile(c.name);
    HostProcess host({"--record", record, "--act", "PreviewContent@100"}, Env());
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitFor([&] { return UnpackedPreviews().size() == 1; }, 20));
    ASSERT_EQ(kill(static_cast<pid_t>(host.Id()), c.signal), 0);
    const HostRun run = host.Wait(20);
    EXPECT_EQ(run.signal, c.signal) << "exit code " << run.exitCode << "\n" << run.err;
    EXPECT_TRUE(PreviewDirs(tmp_.path()).empty()) << "the unpacked report was left behind";
    EXPECT_NE(run.out.find("status 2\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("cannot write the record back"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(record).size(), sizeof(SendReportRecord));
    EXPECT_EQ(ReadFile(tmp_.Join("calls.jsonl")).find("\"entry\":\"com\""), std::string::npos)
        << "a report was sent";
    EXPECT_NE(ReadFile(tmp_.Join("trace.log"))
                  .find("Info: The session ends: the dialog closes without a decision"),
              std::string::npos);
  }
}

// A signal while the teardown removes a preview folder that takes a while: the removal still
// ends, and only then does the host end by the signal; nothing of the report is left.
TEST_F(HostSignalTest, aSignalWhileThePreviewIsRemovedEndsTheHostOnceItHasGone) {
  SlowPreviewHost slow(tmp_, Env());
  ASSERT_TRUE(slow.Started());
  ASSERT_TRUE(slow.FillAndDecide()) << slow.Host().OutSoFar();
  ASSERT_TRUE(slow.FolderOutlivedTheDialog()) << "removed before the signal could come";
  ASSERT_EQ(kill(static_cast<pid_t>(slow.Host().Id()), SIGTERM), 0);
  const HostRun run = slow.Host().Wait(120);
  EXPECT_EQ(run.signal, SIGTERM) << "exit code " << run.exitCode << "\n" << run.err;
  EXPECT_FALSE(PathExists(slow.Folder())) << "the unpacked report was left behind";
  EXPECT_TRUE(PreviewDirs(tmp_.path()).empty());
  EXPECT_NE(run.out.find("status 4\n"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(slow.RecordFile()).size(), sizeof(SendReportRecord));
}

// A host killed outright (SIGKILL) leaves its preview folder behind: the next dialog of the user
// removes it, having proved it was a preview whose dialog is gone. A live dialog's folder and a
// folder that only looks like one are never touched.
TEST_F(HostSignalTest, thePreviewOfAKilledHostIsRemovedByTheNextDialogAndNothingElse) {
  HostProcess alive({"--record", RecordFile("alive"), "--act", "PreviewContent@100"}, Env());
  ASSERT_TRUE(WaitFor([&] { return UnpackedPreviews().size() == 1; }, 20));
  const std::string live = UnpackedPreviews()[0];

  HostProcess killed({"--record", RecordFile("killed"), "--act", "PreviewContent@100"}, Env());
  ASSERT_TRUE(WaitFor([&] { return UnpackedPreviews().size() == 2; }, 20));
  std::string stale;
  for (const std::string& dir : UnpackedPreviews()) {
    stale = dir != live ? dir : stale;
  }
  ASSERT_EQ(kill(static_cast<pid_t>(killed.Id()), SIGKILL), 0);
  EXPECT_EQ(killed.Wait(20).signal, SIGKILL);
  ASSERT_TRUE(PathExists(stale + "/secret.txt")) << "nothing was left to remove";
  // Another folder of the preview's name, holding the user's own files and no mark.
  const std::string lookalike = tmp_.Join("apprp_Mine01");
  ASSERT_TRUE(std::filesystem::create_directory(lookalike));
  ASSERT_TRUE(WriteFile(lookalike + "/victim.txt", "unmodified"));

  const HostRun next = RunHost({"--act", "SendReportNO@300"}, Env());
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_FALSE(PathExists(stale)) << "the killed host's preview stayed";
  EXPECT_TRUE(PathExists(live + "/secret.txt")) << "a live dialog's preview was removed";
  EXPECT_EQ(ReadFile(lookalike + "/victim.txt"), "unmodified");
  const std::string name = stale.substr(stale.rfind('/') + 1);
  EXPECT_NE(
      ReadFile(tmp_.Join("trace.log"))
          .find("Info: Preview directory '" + name + "' of a dialog that did not end removed"),
      std::string::npos);

  ASSERT_EQ(kill(static_cast<pid_t>(alive.Id()), SIGTERM), 0);
  EXPECT_EQ(alive.Wait(20).signal, SIGTERM);
  EXPECT_FALSE(PathExists(live));
}

}  // namespace
