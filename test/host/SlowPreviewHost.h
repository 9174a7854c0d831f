// SPDX-License-Identifier: MIT
// A host whose dialog ends with a preview folder that takes a while to remove: the report is
// unpacked, files of the user's own fill the folder, and only then is the send (held at the
// recording plug-in's gate) let through, so that the teardown finds the folder full. Shared by
// the host's tests of the teardown's removal on every system and of a signal during it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostRunner.h"
#include "HostileArchives.h"
#include "RecordBuilder.h"
#include "ScopedTempDir.h"
#include "ZipBuilder.h"

class SlowPreviewHost {
 public:
  // So many that removing them takes far longer than noticing that the dialog has gone: some
  // hundreds of milliseconds, here and under Wine.
#ifdef _WIN32
  static constexpr int kFiles = 2000;
  static constexpr const char* kSeparator = "\\";
#else
  static constexpr int kFiles = 20000;
  static constexpr const char* kSeparator = "/";
#endif

  // `env` is the host's environment (temporary directory, plug-in folder, recording file).
  SlowPreviewHost(const ScopedTempDir& tmp, HostEnv env) : tmp_(tmp), gate_(tmp.Join("gate")) {
    const std::string archive = tmp.Join("slow.zip");
    ready_ = ZipBuilder().File("secret.txt", "the report's contents").WriteTo(archive) &&
             WriteFile(gate_, "");
    const SendReportRecord record = RecordBuilder()
                                        .Detailed(true)
                                        .Crash(true)
                                        .Uuid("host-slow")
                                        .ReportPath(archive)
                                        .CommPlugin("QRVSysTestComPlugin")
                                        .ServerUrl("http://127.0.0.1:9/")
                                        .Build();
    recordFile_ = tmp.Join("slow.rec");
    ready_ = ready_ && WriteFile(recordFile_, std::string(reinterpret_cast<const char*>(&record),
                                                          sizeof record));
    env.insert(env.end(), {{"QRVSYS_RECORDING_GATE", gate_},
                           // The preview is prepared but no folder window opens.
                           {"PLX_ODT_IN", "1"}});
    // The send comes well after the one-file report is unpacked, and waits at the gate.
    host_ = std::make_unique<HostProcess>(
        std::vector<std::string>{"--record", recordFile_, "--timings", "--act",
                                 "PreviewContent@100", "--act", "SendReportYES@1000"},
        env);
  }

  bool Started() const {
    return ready_ && host_->Started();
  }
  HostProcess& Host() {
    return *host_;
  }
  const std::string& Folder() const {
    return folder_;
  }
  const std::string& RecordFile() const {
    return recordFile_;
  }

  // Waits for the unpacked report and the send at the gate, fills the folder and lets the send
  // through. False when something did not come in time.
  bool FillAndDecide() {
    if (!WaitFor(
            [this] {
              for (const std::string& dir : PreviewDirs(tmp_.path())) {
                if (PathExists(dir + kSeparator + "secret.txt")) {
                  folder_ = dir;
                  return true;
                }
              }
              return false;
            },
            60) ||
        !WaitFor(
            [this] {
              return ReadFile(tmp_.Join("calls.jsonl")).find("\"entry\":\"com\"") !=
                     std::string::npos;
            },
            60)) {
      return false;
    }
    for (int i = 0; i < kFiles; ++i) {
      if (!WriteFile(folder_ + kSeparator + "mine" + std::to_string(i) + ".txt", "mine")) {
        return false;
      }
    }
    return WriteFile(gate_, ".");
  }

  // Waits until the host says its dialog was destroyed; gives whether the folder was still there
  // then, or false when the line did not come.
  bool FolderOutlivedTheDialog() {
    if (!WaitFor(
            [this] { return host_->OutSoFar().find("timing destroyed ") != std::string::npos; },
            60)) {
      return false;
    }
    return PathExists(folder_);
  }

 private:
  // Looks every few milliseconds: what is waited for happens in another process.
  static bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  const ScopedTempDir& tmp_;
  std::string gate_;
  std::string recordFile_;
  std::string folder_;
  bool ready_ = false;
  std::unique_ptr<HostProcess> host_;
};
