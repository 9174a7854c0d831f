#include "RecordingLog.h"

QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportComPluginW(const QRVSysChar16* serverUrl,
                                                          const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          int32_t* flags) {
  AppendRecording("com", serverUrl, uuid, reportPath, flags);
  WaitAtGate(1);
  return RecordingResult();
}
