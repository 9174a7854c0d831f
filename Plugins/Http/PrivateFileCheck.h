// Test helper: whether a file or folder of the plug-in is private to the user, as the system
// shows it (POSIX: mode 0700 for a folder, 0600 for a file; Windows: an access list that grants
// the user alone, and the system). `detail` says what was seen.
#pragma once

#include <string>

bool IsPrivateToUser(const std::string& path, bool folder, std::string& detail);
