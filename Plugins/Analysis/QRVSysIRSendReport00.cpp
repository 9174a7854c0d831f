// SPDX-License-Identifier: MIT
// Reference analysis plug-in: writes a summary of the report archive beside it, so that
// "Generate Full Report Now" leaves something a person can read. Results are documented in
// QRVSysIRSendReport00.h.
#include "QRVSysIRSendReport00.h"

#include <string>

#include "AnalysisFiles.h"
#include "ArchiveSummary.h"
#include "QRVSysUrlRedaction.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINString.h"

namespace {

// The address as the communication plug-in's trace shows it: credentials, query and fragment
// masked as libcurl would read the address.
std::string ShownServerAddress(const QRVSysChar16* address) {
  return ZINUtf16ToUtf8(QRVSysRedactUrlUtf16(address));
}

}  // namespace

QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportItfPluginW(const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          const QRVSysChar16* serverUrl,
                                                          int32_t* options) {
  (void)options;  // always 0 from the dialog; no options are defined
  if (uuid == nullptr || reportPath == nullptr || serverUrl == nullptr || reportPath[0] == u'\0') {
    return QRVSYS_ANALYSIS_BAD_ARGUMENT;
  }
  try {
    // The archive's name must be exact: a lone surrogate would name another file, and the
    // summary beside it too.
    ArchiveName name{reportPath, {}};
    if (QRVSysNativePath(reportPath, name.utf8) != 0) {
      return QRVSYS_ANALYSIS_BAD_ARGUMENT;
    }
    Json summary = Json::object();
    summary["uuid"] = ZINUtf16ToUtf8(uuid);
    summary["server"] = ShownServerAddress(serverUrl);
    summary["archive"] = ArchiveFileName(name.utf8);
    const Outcome outcome = SummariseEntries(name, summary);
    if (!WriteSummaryBeside(name, Serialise(summary))) {
      return QRVSYS_ANALYSIS_WRITE_FAILED;
    }
    switch (outcome) {
      case Outcome::kComplete:
        return QRVSYS_ANALYSIS_WRITTEN;
      case Outcome::kDamaged:
        return QRVSYS_ANALYSIS_ARCHIVE_DAMAGED;
      case Outcome::kTruncated:
        return QRVSYS_ANALYSIS_TRUNCATED;
    }
    return QRVSYS_ANALYSIS_ARCHIVE_DAMAGED;
  } catch (...) {
    // Nothing may cross into the dialog; only exhausted memory can land here.
    return QRVSYS_ANALYSIS_WRITE_FAILED;
  }
}
