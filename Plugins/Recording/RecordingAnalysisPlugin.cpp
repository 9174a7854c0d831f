#include "RecordingLog.h"

QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportItfPluginW(const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          const QRVSysChar16* serverUrl,
                                                          int32_t* options) {
  AppendRecording("analysis", uuid, reportPath, serverUrl, options);
  return 0;
}
