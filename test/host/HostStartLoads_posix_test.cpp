// SPDX-License-Identifier: MIT
// What a dialog run of the host loads, by the loader's own account (LD_DEBUG=files): showing the
// dialog needs neither the URL redaction (libcurl) nor the archive service (libarchive, ISA-L);
// each comes in with the first step that uses it, Send's trace line or Preview Content.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostRunner.h"
#include "HostileArchives.h"
#include "RecordBuilder.h"
#include "ScopedTempDir.h"
#include "ZipBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The objects of the URL redaction and of the archive service, as the loader names their files.
const std::vector<std::string> kUrlObjects = {"libZINUrl.so", "libcurl.so"};
const std::vector<std::string> kArchiveObjects = {"libZINArchive.so", "libarchive.so",
                                                  "libisal.so"};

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

// Whether `loaded` holds a file whose name starts with `object` (libcurl.so.4 for "libcurl.so").
bool Holds(const std::set<std::string>& loaded, const std::string& object) {
  for (const std::string& name : loaded) {
    if (name.rfind(object, 0) == 0) {
      return true;
    }
  }
  return false;
}

std::string Names(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += name + " ";
  }
  return text;
}

struct LoadCase {
  const char* name;
  // The scripted steps; with none, the test presses Preview Content itself and ends the host by
  // SIGTERM once the report is unpacked.
  std::vector<std::string> acts;
  bool urlLoaded;
  bool archiveLoaded;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class HostStartLoadsTest : public testing::TestWithParam<LoadCase> {
 protected:
  HostEnv Env() const {
    HostEnv env = TempDirEnv(tmp_.path());
    env.insert(env.end(), {{"QRVSYS_TRACE_FILE", tmp_.Join("trace.log")},
                           {"QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR},
                           {"QRVSYS_RECORDING_FILE", tmp_.Join("calls.jsonl")},
                           {"ZIN_MSGCATALOG_PATH", tmp_.Join("none")},
                           // The preview is prepared but no folder window opens.
                           {"PLX_ODT_IN", "1"},
                           {"LD_DEBUG", "files"},
                           {"LD_DEBUG_OUTPUT", tmp_.Join("loader")}});
    return env;
  }

  // A record file of a detailed crash report, sent through the recording plug-in.
  std::string RecordFile() const {
    const std::string archive = tmp_.Join("report.zip");
    EXPECT_TRUE(ZipBuilder().File("secret.txt", "the report's contents").WriteTo(archive));
    const SendReportRecord record = RecordBuilder()
                                        .Detailed(true)
                                        .Crash(true)
                                        .Uuid("host-loads")
                                        .ReportPath(archive)
                                        .CommPlugin("QRVSysTestComPlugin")
                                        .ServerUrl("http://user:pw@127.0.0.1:9/?key=1")
                                        .Build();
    const std::string file = tmp_.Join("report.rec");
    EXPECT_TRUE(
        WriteFile(file, std::string(reinterpret_cast<const char*>(&record), sizeof record)));
    return file;
  }

  bool Unpacked() const {
    for (const std::string& dir : PreviewDirs(tmp_.path())) {
      if (PathExists(dir + "/secret.txt")) {
        return true;
      }
    }
    return false;
  }

  // Every object the loader opened in the host's process, by file name. The loader writes its
  // account to LOADER.<pid>, one file per process.
  std::set<std::string> Loaded() const {
    std::set<std::string> loaded;
    for (const auto& file : std::filesystem::directory_iterator(tmp_.path())) {
      if (file.path().filename().string().rfind("loader.", 0) != 0) {
        continue;
      }
      std::istringstream lines(ReadFile(file.path().string()));
      std::string line;
      while (std::getline(lines, line)) {
        const std::size_t at = line.find("file=");
        if (at != std::string::npos) {
          const std::size_t end = line.find_first_of(" ;[", at + 5);
          loaded.insert(
              std::filesystem::path(line.substr(at + 5, end - at - 5)).filename().string());
        }
      }
    }
    return loaded;
  }

  ScopedTempDir tmp_;
};

TEST_P(HostStartLoadsTest, loadsWhatItsStepsNeedAndNothingMore) {
  const LoadCase& c = GetParam();
  std::vector<std::string> args = {"--record", RecordFile()};
  if (!c.acts.empty()) {
    for (const std::string& act : c.acts) {
      args.insert(args.end(), {"--act", act});
    }
    const HostRun run = RunHost(args, Env());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  } else {
    args.insert(args.end(), {"--act", "PreviewContent@0"});
    HostProcess host(args, Env());
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitFor([&] { return Unpacked(); }, 30)) << "the report was never unpacked";
    ASSERT_EQ(kill(static_cast<pid_t>(host.Id()), SIGTERM), 0);
    const HostRun run = host.Wait();
    ASSERT_EQ(run.signal, SIGTERM) << run.out << run.err;
  }
  const std::set<std::string> loaded = Loaded();
  // The account is the loader's, and the dialog did run.
  ASSERT_TRUE(Holds(loaded, "libQRVSysIRSendReportUI.so")) << Names(loaded);
  ASSERT_TRUE(Holds(loaded, "libZINFramework.so")) << Names(loaded);
  for (const std::string& object : kUrlObjects) {
    EXPECT_EQ(Holds(loaded, object), c.urlLoaded) << object << " among: " << Names(loaded);
  }
  for (const std::string& object : kArchiveObjects) {
    EXPECT_EQ(Holds(loaded, object), c.archiveLoaded) << object << " among: " << Names(loaded);
  }
  if (c.urlLoaded) {
    // What the loaded redaction traced: the address as libcurl would send it, masked.
    EXPECT_NE(ReadFile(tmp_.Join("trace.log")).find("(URL:'http://***@127.0.0.1:9/?***')"),
              std::string::npos)
        << ReadFile(tmp_.Join("trace.log"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HostStartLoadsTest,
    testing::Values(LoadCase{"shown_and_closed", {"close@0"}, false, false},
                    LoadCase{"not_sent", {"SendReportNO@0"}, false, false},
                    LoadCase{"sent_and_traced", {"SendReportYES@0"}, true, false},
                    LoadCase{"preview_content", {}, false, true}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

}  // namespace
