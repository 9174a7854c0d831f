// SPDX-License-Identifier: MIT
// QRVSysWatchDogHost --send-pending: the communication plug-in's reports kept for a later
// attempt, sent without a dialog.
#pragma once

#include <string>

// Finds the send-later entry point of the plug-in `plugin` as the dialog finds plug-ins (the
// folders of QRVSYS_PLUGIN_PATH, then the plug-in folder beside the dialog library
// `dialogLibrary` and beside it, then the system's search), runs it and prints its lines on
// standard output. When there is no such entry point, a Warning of the trace says what the search
// did before the error line. Gives the exit status: 0 when it ran, 1 when it could not read its
// pending reports, 3 when there is no such entry point.
int RunSendPending(const std::string& plugin, const std::string& dialogLibrary);

// The system's part: the entry point `entry` of the plug-in `plugin`, searched for as above, or
// null; `account` says what the search did.
void* FindPluginEntry(const std::string& plugin, const std::string& dialogLibrary,
                      const char* entry, std::string& account);
