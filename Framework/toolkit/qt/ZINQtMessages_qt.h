// SPDX-License-Identifier: MIT
// What of Qt's own messages reaches standard error. Qt prints debug and info messages (those of
// its "qt." logging categories), and warnings about an environment it merely finds unusual (no
// XDG_RUNTIME_DIR, a platform plug-in without a window manager's features), on every run of a
// watchdog; they tell its user nothing. Every other message, the host's own included, goes on to
// the handler that was there before, exactly as it would have.
#pragma once

#include <QtGlobal>

// Whether a message of this type, logging category (null: none) and text is kept from standard
// error.
bool ZINIsQtNoise(QtMsgType type, const char* category, const char* message);

// Installs the filter in front of the handler in place; from then on until
// ZINUninstallQtMessageFilter. Interface thread, before the platform's application is made.
void ZINInstallQtMessageFilter();
void ZINUninstallQtMessageFilter();
