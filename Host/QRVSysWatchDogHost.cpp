// SPDX-License-Identifier: MIT
// QRVSysWatchDogHost: the watchdog side. Loads the send-report dialog library, hands it a record,
// runs the event loop until the dialog ends it, and reports the record's status. The program
// links only the framework's core: what shows the dialog is its dialog part (HostDialog.cpp), a
// module loaded with the dialog library, so that a run without a dialog loads no GUI toolkit.
#include <cstdio>
#include <string>
#include <vector>

#include "HostDialog.h"
#include "HostMessages.h"
#include "HostOptions.h"
#include "HostPlatform.h"
#include "SendPending.h"

int main(int argc, char** argv) {
  HostPrepareOutput();
  HostOptions options;
  std::string error;
  std::vector<std::string> args;
  if (!HostArguments(argc, argv, args, error) || !ParseHostOptions(args, options, error)) {
    PrintHostError(error);
    return 2;
  }
  if (options.help) {
    std::fputs(kHostUsage, stdout);
    return 0;
  }
  if (options.sendPending) {
    return RunSendPending(options.pendingPlugin, DefaultDialogLibrary());
  }

  const std::string library = options.library.empty() ? DefaultDialogLibrary() : options.library;
  void* handle = LoadDialogLibrary(library, error);
  if (handle == nullptr) {
    PrintHostError("cannot load the dialog library: " + error);
    return 3;
  }
  auto factory = reinterpret_cast<fctCreateQRVSysIRSendReportUI_t>(
      DialogLibraryEntry(handle, "fctCreateQRVSysIRSendReportUI"));
  auto marker = reinterpret_cast<ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI_t>(
      DialogLibraryEntry(handle, "ORBELUNE_KRB2_INTERNAL_QRVSysIRSendReportUI"));
  if (factory == nullptr || marker == nullptr || marker() != 1) {
    PrintHostError("'" + library +
                   "' is not the send-report dialog library (no fctCreateQRVSysIRSendReportUI)");
    return 3;
  }

  // The toolkit comes in with the dialog library and the host's dialog part.
  const std::string dialogPart = HostDialogPart();
  void* part = LoadDialogLibrary(dialogPart, error);
  if (part == nullptr) {
    PrintHostError("cannot load the host's dialog part: " + error);
    return 3;
  }
  auto runDialog = reinterpret_cast<HostRunDialog_t>(DialogLibraryEntry(part, kHostRunDialog));
  if (runDialog == nullptr) {
    PrintHostError("'" + dialogPart + "' is not the host's dialog part (no " + kHostRunDialog +
                   ")");
    return 3;
  }
  return runDialog(&argc, argv, &options, factory);
}
