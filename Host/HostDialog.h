// SPDX-License-Identifier: MIT
// The host's dialog part, a module of its own (libQRVSysWatchDogHostDialog.so in the product's
// private library folder, QRVSysWatchDogHostDialog.dll beside the host) because it is what links
// the toolkit: the program loads it with the dialog library, and a run without a dialog
// (--send-pending, --help, a refused command line) loads neither it nor a GUI toolkit.
#pragma once

#include "QRVSysIRSendReportUI/SendReportRecord.h"

struct HostOptions;

#if defined(_WIN32)
#define QRVSYS_HOST_DIALOG_EXPORT __declspec(dllexport)
#else
#define QRVSYS_HOST_DIALOG_EXPORT __attribute__((visibility("default")))
#endif

// The name the program looks the entry point up by.
inline constexpr const char* kHostRunDialog = "QRVSysWatchDogHostRunDialog";

// Makes the toolkit's application from the program's `argc` and `argv` (which must outlive the
// call), shows the dialog `factory` makes for the record of `options`, runs its scripted acts,
// typing, dumps and screenshots at their times and the event loop until the dialog ends it; then
// writes the record back, prints the status, and ends the process by the signal that asked it to
// end, if one did. Gives the host's exit code. On the program's main thread, once.
using HostRunDialog_t = int (*)(int* argc, char** argv, HostOptions* options,
                                fctCreateQRVSysIRSendReportUI_t factory);
extern "C" QRVSYS_HOST_DIALOG_EXPORT int QRVSysWatchDogHostRunDialog(
    int* argc, char** argv, HostOptions* options, fctCreateQRVSysIRSendReportUI_t factory);
