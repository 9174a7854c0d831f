// SPDX-License-Identifier: MIT
// A communication plug-in with the progress entry point: it "sends" QRVSYS_PROGRESS_TOTAL bytes
// (default 1000000) in QRVSYS_PROGRESS_STEPS steps (default 20) of QRVSYS_PROGRESS_STEP_MS
// (default 50), reporting each, and stops at the first answer that asks it to, as the header
// says. With a gate (RecordingLog.h) each step after the first waits for one more pass. With
// QRVSYS_PROGRESS_IGNORE_STOP=N it behaves badly instead: it goes on calling progress N
// more times after being asked to stop, then ends as if nothing had been asked. With
// QRVSYS_PROGRESS_FIGURES=DONE/TOTAL it reports those figures once, whatever they are, and then
// waits for one pass of the gate before it ends.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "RecordingLog.h"

namespace {

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback : std::strtoull(text, nullptr, 10);
}

}  // namespace

QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportComPluginW(const QRVSysChar16* serverUrl,
                                                          const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          int32_t* flags) {
  AppendRecording("com", serverUrl, uuid, reportPath, flags);
  return RecordingResult();
}

QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginProgressW(
    const QRVSysChar16* serverUrl, const QRVSysChar16* uuid, const QRVSysChar16* reportPath,
    int* flags, QRVSysIRSendReportProgress_t progress, void* context) {
  AppendRecording("com-progress", serverUrl, uuid, reportPath, flags);
  if (const char* figures = std::getenv("QRVSYS_PROGRESS_FIGURES"); figures != nullptr) {
    char* slash = nullptr;
    const std::uint64_t done = std::strtoull(figures, &slash, 10);
    const std::uint64_t total = *slash == '/' ? std::strtoull(slash + 1, nullptr, 10) : 0;
    progress(context, done, total);
    WaitAtGate(1);
    return RecordingResult();
  }
  const std::uint64_t total = Setting("QRVSYS_PROGRESS_TOTAL", 1000000);
  const std::uint64_t steps = Setting("QRVSYS_PROGRESS_STEPS", 20);
  const auto step = std::chrono::milliseconds(Setting("QRVSYS_PROGRESS_STEP_MS", 50));
  const std::uint64_t ignored = Setting("QRVSYS_PROGRESS_IGNORE_STOP", 0);
  const bool misbehaves = std::getenv("QRVSYS_PROGRESS_IGNORE_STOP") != nullptr;
  int stop = QRVSYS_PROGRESS_GO_ON;
  std::uint64_t callsAfterStop = 0;
  for (std::uint64_t i = 1; i <= steps; ++i) {
    WaitAtGate(i - 1);
    std::this_thread::sleep_for(step);
    const int answer = progress(context, total * i / steps, total);
    if (stop != QRVSYS_PROGRESS_GO_ON) {
      AppendRecording("progress-after-stop", nullptr, nullptr, nullptr, &answer);
      if (++callsAfterStop >= ignored) {
        break;
      }
      continue;
    }
    if (answer != QRVSYS_PROGRESS_GO_ON) {
      stop = answer;
      AppendRecording("progress-stop", nullptr, nullptr, nullptr, &stop);
      if (!misbehaves) {
        return stop == QRVSYS_PROGRESS_KEEP ? QRVSYS_SEND_KEPT_FOR_LATER : QRVSYS_SEND_CANCELLED;
      }
    }
  }
  return RecordingResult();
}
