// Whether a directory that other users may share can hold this user's private files.
#pragma once

#include <string>

// True when the directory `native` (a file-system name) is owned by this user or by root and is
// either writable by nobody else or has the sticky bit, so that no other user can remove, rename
// or replace what this user puts there. False also when it cannot be examined.
// On Windows: the directory itself and not a reparse point (a junction or a link to it does not
// count as it), owned by this user, LocalSystem or the Administrators, and no entry of its access
// list lets another user delete its entries (FILE_DELETE_CHILD) or the directory itself, or
// change who owns it or may use it; others may still add entries, as in a sticky directory.
bool IsSafeSharedDirectory(const std::string& native);
