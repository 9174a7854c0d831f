// SPDX-License-Identifier: MIT
// Windows only: who owns what the user keeps private and who else may change it, and the access
// list such files and folders are made with. The public headers hold no Windows types: a handle
// is a HANDLE, security attributes a SECURITY_ATTRIBUTES*.
#pragma once

#include "ZINFramework/ZINExport.h"

// Whether the object open at `handle` is the user's own (`own`: the user this process runs as, or
// the owner it gives what it makes, which for an elevated administrator is the Administrators
// group), and whether an entry of its access list lets anyone but the user, the system and the
// administrators change it (`shared`; a missing list lets everyone do everything). False when its
// security cannot be read.
ZINCORE_EXPORT bool QRVSysOwnerAndSharing(void* handle, bool& own, bool& shared);

// Security attributes that grant the user alone every right, inherited by what is made inside for
// a `folder`, not for a file; null (the parent's inherited access) when they cannot be built.
// Made once, kept for the process.
ZINCORE_EXPORT void* QRVSysPrivateSecurity(bool folder);
