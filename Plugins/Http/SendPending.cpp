// SPDX-License-Identifier: MIT
// The send-later entry point of the reference communication plug-in: the reports kept after a
// temporary failure, sent again when their time has come.
#include <QRVSysIRSendReportPlugin.h>

#include <string>

#include "HttpConfig.h"
#include "HttpUpload.h"
#include "PendingReports.h"
#include "ZINFramework/QRVSysTrace.h"

QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportSendPending(QRVSysIRSendReportLine_t line,
                                                       void* context) {
  try {
    HttpConfig config;
    ConfigRefusal refusal;
    const bool usable = LoadHttpConfig(config, refusal);
    if (!config.notice.empty()) {
      QRVSysTrace("WATCHDOG").Warning("%s", config.notice.c_str());
    }
    if (!usable) {
      QRVSysTrace trace("WATCHDOG");
      trace.Warning("Pending reports not sent: the configuration '%s' is not usable, %s",
                    refusal.file.c_str(), refusal.why.c_str());
      return -1;
    }
    // One run's reports to the same server go over one connection where the server keeps it.
    UploadSession session;
    return SendPendingReports(
        config,
        [&session](const HttpConfig& form, const std::string& address, const std::string& uuid,
                   int archive, long long size, const std::string& path, int32_t flags,
                   const ReportFields& fields, UploadOutcome& outcome) {
          return UploadReport(form, address, uuid, archive, size, path, flags, fields, outcome,
                              &session);
        },
        [line, context](const std::string& text) {
          if (line != nullptr) {
            line(context, text.c_str());
          }
        });
  } catch (...) {
    // Nothing may cross into the host; only exhausted memory can land here.
    return -1;
  }
}
