// SPDX-License-Identifier: MIT
// For the plug-in's _win files: descriptors of the C runtime over Windows handles, and the
// plug-ins' shared Windows helpers (names, texts, errors, handles).
#pragma once

#include <windows.h>

#include "QRVSysPluginSystem_win.h"

// The handle under a descriptor of the C runtime.
HANDLE HandleOf(int fd);
// A descriptor of the C runtime that owns `handle` (closed with it); -1, and the handle closed,
// on failure.
int DescriptorOf(HANDLE handle, bool readOnly);
