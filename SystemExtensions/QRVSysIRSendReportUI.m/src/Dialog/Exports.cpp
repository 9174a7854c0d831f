// SPDX-License-Identifier: MIT
// The library's two exports; everything else stays hidden.
#include <new>

#include "QRVSysIRSendReportUI/SendReportRecord.h"
#include "QRVSysWatchDogSendReportCmd.h"

#define QRVSYS_UI_EXPORT extern "C" __attribute__((visibility("default")))

QRVSYS_UI_EXPORT QRVSysWatchDogSendReportCmd* fctCreateQRVSysIRSendReportUI(
    SendReportRecord* record) {
  // The framework allocator gives null instead of throwing (the constructor then never runs);
  // exhausted ordinary memory during start-up must not cross into a C caller either.
  try {
    return new QRVSysWatchDogSendReportCmd(record);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

QRVSYS_UI_EXPORT int ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI() {
  return 1;
}
