// SPDX-License-Identifier: MIT
// Test helpers: whether a file or folder of the plug-in is private to the user, as the system
// shows it (POSIX: mode 0700 for a folder, 0600 for a file; Windows: an access list that grants
// the user alone, and the system), and the changes another user or a careless one makes to it.
#pragma once

#include <string>

// `detail` says what was seen.
bool IsPrivateToUser(const std::string& path, bool folder, std::string& detail);

// Lets everyone change `path` (POSIX: mode 0777 or 0666; Windows: an access entry that grants
// Everyone every right).
bool LetEveryoneWrite(const std::string& path, bool folder);

// Gives the file `existing` the second name `link`.
bool MakeHardLink(const std::string& existing, const std::string& link);
