// SPDX-License-Identifier: MIT
// Whether a directory that other users may share can hold this user's private files.
#pragma once

#include <string>

// True when the directory `native` (a file-system name) and every folder above it, from the root
// down, are owned by this user or by root and either writable by nobody else or sticky, so that no
// other user can remove, rename or replace what this user puts there, nor swap the directory
// itself or a folder above it for one of theirs. A symbolic link on the way counts as where it
// leads (and that way is checked too) when this user or root owns it; another user's link is not
// safe. False also when any of it cannot be examined.
// On Windows: the directory and each folder above it is the folder itself and not a reparse point
// (a junction or a link to it does not count as it), owned by this user, LocalSystem or the
// Administrators, and no entry of its access list lets another user delete its entries
// (FILE_DELETE_CHILD) or the folder itself, or change who owns it or may use it; others may still
// add entries, as in a sticky directory.
bool IsSafeSharedDirectory(const std::string& native);
