#include "Delivery.h"

#include "ZINFramework/QRVSysTrace.h"
#include "ZINFramework/ZINString.h"

void RecordAcceptance(const HttpConfig& config, const std::string& address, const std::string& uuid,
                      const UploadOutcome& outcome) {
  (void)config;
  (void)address;
  QRVSysTrace trace("WATCHDOG");
  const std::u16string uuid16 = ZINUtf8ToUtf16(uuid);
  if (outcome.answer.reportId.empty()) {
    trace.Info("Report '%ls' accepted by the server, which gave no report ID", uuid16.c_str());
    return;
  }
  const std::u16string id16 = ZINUtf8ToUtf16(outcome.answer.reportId);
  trace.Info("Report '%ls' accepted by the server as '%ls'", uuid16.c_str(), id16.c_str());
}
