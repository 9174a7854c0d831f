#include <chrono>
#include <cstdlib>
#include <thread>

#include "RecordingLog.h"

// Waits QRVSYS_RECORDING_ANALYSIS_DELAY_MS after recording the call, as a long analysis would,
// then at the gate.
QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportItfPluginW(const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          const QRVSysChar16* serverUrl,
                                                          int32_t* options) {
  AppendRecording("analysis", uuid, reportPath, serverUrl, options);
  if (const char* delay = std::getenv("QRVSYS_RECORDING_ANALYSIS_DELAY_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  }
  WaitAtGate(1);
  return 0;
}
