#include "SendPending.h"

#include <QRVSysIRSendReportPlugin.h>

#include "HostMessages.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

// A plug-in's line as it reaches the terminal: its names and reasons may come from files.
void PrintLine(void*, const char* text) {
  PrintHostLine(text == nullptr ? "" : text);
}

}  // namespace

int RunSendPending(const std::string& plugin, const std::string& dialogLibrary) {
  std::string account;
  const auto entry = reinterpret_cast<QRVSysIRSendReportSendPending_t>(
      FindPluginEntry(plugin, dialogLibrary, QRVSYS_SEND_PENDING_ENTRY, account));
  if (entry == nullptr) {
    // What the loader did, in the trace where the plug-in's own lines go.
    QRVSysTrace trace("WATCHDOG");
    trace.Warning("%s", account.c_str());
    PrintHostError(std::string("no entry point '") + QRVSYS_SEND_PENDING_ENTRY +
                   "' in the plug-in '" + plugin + "'");
    return 3;
  }
  return entry(PrintLine, nullptr) < 0 ? 1 : 0;
}
