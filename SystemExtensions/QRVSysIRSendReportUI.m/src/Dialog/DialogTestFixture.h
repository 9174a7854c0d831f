// SPDX-License-Identifier: MIT
// A fixture for tests that drive the real dialog: a private temporary directory (as the
// framework's), an empty catalog folder so that every text shows its default, the recording
// plug-ins, a private trace, a short countdown step, and the toolkit's events recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Countdown.h"
#include "DialogTestPlatform.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "RecordBuilder.h"
#include "RecordedCalls.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ToolkitEvents.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINScripting.h"
#include "ZINFramework/ZINThrPendingWork.h"

inline constexpr const char* kDialogName = "QRVSysWatchDogSendReportCmd";
inline constexpr const char* kRecordingPlugin = "QRVSysTestComPlugin";

// The keys ZINScript::KeyPress takes, by the names the tests use.
namespace Key {
using ZINScript::kEnter;  // the keypad's
using ZINScript::kEscape;
using ZINScript::kReturn;
using ZINScript::kSpace;
using ZINScript::kTab;
}  // namespace Key

// What no widget shows: a decision handler that no enabled widget offers (Send Report without a
// plug-in), and whether the counting thread still runs.
class QRVSysWatchDogSendReportCmdTestAccess {
 public:
  static void SendReport(QRVSysWatchDogSendReportCmd* dialog) {
    dialog->OnSendReport(nullptr, nullptr, nullptr);
  }
  // What the plug-in reported of the send, as the dialog keeps it.
  static SendResult KeptSendResult(const QRVSysWatchDogSendReportCmd* dialog) {
    return dialog->sendResult;
  }
  static std::int32_t KeptSendCode(const QRVSysWatchDogSendReportCmd* dialog) {
    return dialog->sendCode;
  }
  static bool CountdownRunning(const QRVSysWatchDogSendReportCmd* dialog) {
    return dialog->countdownThread != nullptr && dialog->countdownThread->IsRunning();
  }
};

// The recording plug-ins' gate (QRVSYS_RECORDING_GATE): a plug-in waits at it until the test lets
// it pass, so that the test acts while the plug-in is surely still at work. All passes are given
// when the gate goes, so that no plug-in is left waiting after its test.
class PluginGate {
 public:
  explicit PluginGate(const ScopedTempDir& tmp)
      : path_(tmp.Join("gate")), env_("QRVSYS_RECORDING_GATE", path_) {
    EXPECT_TRUE(WriteFile(path_, ""));
  }
  ~PluginGate() { Pass(1 << 16); }
  PluginGate(const PluginGate&) = delete;
  PluginGate& operator=(const PluginGate&) = delete;

  // Lets the plug-in through `count` more waits.
  void Pass(std::size_t count = 1) {
    passes_ += count;
    EXPECT_TRUE(WriteFile(path_, std::string(passes_, '.')));
  }

 private:
  std::string path_;
  ScopedEnv env_;
  std::size_t passes_ = 0;
};

class DialogTest : public testing::Test {
 protected:
  DialogTest()
      : tmpEnv_(kTemporaryDirectoryVariable, tmp_.path()),
        catalogEnv_("ZIN_MSGCATALOG_PATH", tmp_.Join("no-catalogs")),
        pluginEnv_("QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR),
        recordingEnv_("QRVSYS_RECORDING_FILE", tmp_.Join("calls.jsonl")),
        resultEnv_("QRVSYS_RECORDING_RESULT", std::nullopt),
        in_("PLX_ODT_IN", std::nullopt),
        out_("PLX_ODT_OUT", std::nullopt),
        plxTmp_("PLX_ODT_TMP", std::nullopt),
        keyGuard_("QRVSYS_KEY_GUARD_MS", "0"),
        vendorConfig_("QRVSYS_UI_CONFIG", std::nullopt) {}

  void SetUp() override {
    // The flag is process-wide and never cleared; each test starts as a fresh process would.
    countdownCancelled.store(0);
    SetCountdownStep(std::chrono::milliseconds(20));
    observer_ =
        ZINScript::AddObserver([this](const ZINScript::Event& event) { events_.push_back(event); });
  }

  void TearDown() override {
    // No dialog outlives its test, nor the work its teardown left.
    if (ZINScript::Find(kDialogName) != nullptr) {
      ZINScript::Close(kDialogName);
      WaitDestroyed();
    }
    EXPECT_TRUE(ZINScript::RunUntil([] { return !ZINThrPendingWork::IsPending(); }, kEventWaitMs));
    ZINScript::RemoveObserver(observer_);
    SetCountdownStep(std::chrono::milliseconds(1000));
  }

  QRVSysWatchDogSendReportCmd* Open(SendReportRecord* record) {
    auto* dialog = new QRVSysWatchDogSendReportCmd(record);
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }

  // The dialog has gone, and so has the work its teardown left to finish (its preview folder's
  // removal), as a host finds them once its event loop has returned.
  bool WaitDestroyed(int timeoutMs = kEventWaitMs) {
    return ZINScript::RunUntil([this] { return Destroyed() && !ZINThrPendingWork::IsPending(); },
                               timeoutMs);
  }

  bool Destroyed() const {
    return CountEvents(events_, ZINScript::EventKind::kDestroyed, kDialogName) > 0;
  }

  int DestructionRequests(const std::string& name = kDialogName) const {
    return CountEvents(events_, ZINScript::EventKind::kDestructionRequested, name);
  }

  // Titles applied to `name`, in order.
  std::vector<std::u16string> Titles(const std::string& name) const {
    return TitlesOf(events_, name);
  }

  // The remembered-choice file of an earlier Send Report, as the user's own file.
  void PlantRememberedSend() {
    const std::string ask = tmp_.Join("QRVSysIRSendReportNoAsk");
    ASSERT_TRUE(WriteFile(ask,
                          "\xEF\xBB\xBF"
                          "00.000.-- DO NOT ASK BEGIN --\r\n70.014.YES\r\n"
                          "70.018.NO\r\n01.001.-- DO NOT ASK END --\r\n"));
    ASSERT_TRUE(MakePrivateFile(ask));
  }

  std::vector<PluginCall> Calls() const {
    return ParseRecordedCalls(ReadFile(tmp_.Join("calls.jsonl")));
  }

  std::vector<PluginCall> CallsOf(const std::string& entry) const {
    std::vector<PluginCall> out;
    for (const auto& c : Calls()) {
      if (c.entry == entry)
        out.push_back(c);
    }
    return out;
  }

  ScopedTempDir tmp_;
  ScopedEnv tmpEnv_, catalogEnv_, pluginEnv_, recordingEnv_, resultEnv_, in_, out_, plxTmp_,
      keyGuard_, vendorConfig_;
  QuietOpener quietOpener_;
  TraceCapture trace_;
  std::vector<ZINScript::Event> events_;
  int observer_ = 0;
};
