/*
 * Looks up the plug-in's send-later entry, runs it with a callback that prints each line, and
 * turns its result into an exit status.
 */
#include "SendPending.h"

#include <QRVSysIRSendReportPlugin.h>

#include <cstdio>

namespace {

void PrintLine(void*, const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

int RunSendPending(const std::string& plugin, const std::string& dialogLibrary) {
  const auto entry = reinterpret_cast<QRVSysIRSendReportSendPending_t>(
      FindPluginEntry(plugin, dialogLibrary, QRVSYS_SEND_PENDING_ENTRY));
  if (entry == nullptr) {
    std::fprintf(stderr, "QRVSysWatchDogHost: no entry point '%s' in the plug-in '%s'\n",
                 QRVSYS_SEND_PENDING_ENTRY, plugin.c_str());
    return 3;
  }
  // Only a negative result gives 1; a result of 0 or 5 gives 0.
  return entry(PrintLine, nullptr) < 0 ? 1 : 0;
}
