#include "SendPending.h"

#include <QRVSysIRSendReportPlugin.h>

#include "HostMessages.h"

namespace {

// A plug-in's line as it reaches the terminal: its names and reasons may come from files.
void PrintLine(void*, const char* text) {
  PrintHostLine(text == nullptr ? "" : text);
}

}  // namespace

int RunSendPending(const std::string& plugin, const std::string& dialogLibrary) {
  const auto entry = reinterpret_cast<QRVSysIRSendReportSendPending_t>(
      FindPluginEntry(plugin, dialogLibrary, QRVSYS_SEND_PENDING_ENTRY));
  if (entry == nullptr) {
    PrintHostError(std::string("no entry point '") + QRVSYS_SEND_PENDING_ENTRY +
                   "' in the plug-in '" + plugin + "'");
    return 3;
  }
  return entry(PrintLine, nullptr) < 0 ? 1 : 0;
}
