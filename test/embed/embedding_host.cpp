// SPDX-License-Identifier: MIT
// The smallest watchdog: make the application, hand the dialog a record, run the loop.
#include <cstdio>
#include <cstring>

#include "QRVSysIRSendReportUI/SendReportRecord.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINScripting.h"

int main(int argc, char** argv) {
  ZINInteractiveApplication application(argc, argv);

  SendReportRecord record;
  std::memset(&record, 0, sizeof record);
  record.status = QRVSYS_REPORT_STATUS_AWAITING_DECISION;
  record.detailed = 1;
  std::strcpy(record.uuid, "embedded-1");
  std::strcpy(record.reportPath, "/nonexistent/report.zip");

  if (fctCreateQRVSysIRSendReportUI(&record) == nullptr) {
    return 1;
  }
  // A user who declines after a moment.
  ZINScript::Post(300, [] { ZINScript::Press("SendReportNO"); });
  application.Run();
  std::printf("status %u\n", record.status);
  return record.status == QRVSYS_REPORT_STATUS_FINISHED ? 0 : 1;
}
