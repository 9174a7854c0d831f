// Whether a directory that other users may share can hold this user's private files.
#pragma once

#include <string>

// True when the directory `native` (a file-system name) is owned by this user or by root and is
// either writable by nobody else or has the sticky bit, so that no other user can remove, rename
// or replace what this user puts there. False also when it cannot be examined.
bool IsSafeSharedDirectory(const std::string& native);
