// SPDX-License-Identifier: MIT
// A library that loads but has neither entry point.
#include "QRVSysIRSendReportPlugin.h"

QRVSYS_PLUGIN_EXPORT int QRVSysTestSomethingElse() {
  return 7;
}
