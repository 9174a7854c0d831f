// SPDX-License-Identifier: MIT
// The user's own folder of the product's state (where the reference plug-ins spool reports and
// the dialog library counts its restarts), and the one way a folder for private files is opened:
// made private when missing, refused when anyone else could change it. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "ZINFramework/ZINExport.h"

// POSIX: $XDG_STATE_HOME/QRVSysIRSendReport when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/QRVSysIRSendReport (the home from the password database without HOME).
// Windows: %LOCALAPPDATA%\QRVSysIRSendReport when LOCALAPPDATA is an absolute path, else in the
// user's known local application data folder. Empty when there is none.
ZINCORE_EXPORT std::string QRVSysStateFolder();

// Whether `folder` is absolute as QRVSysOpenPrivateFolder takes it: from the root; on Windows from
// a drive ("C:\..." or "C:/...") or a share ("\\server\share\..." or "\\?\..."), never a
// drive-relative "C:x" nor a root-relative "\x", which depend on the current drive and folder.
ZINCORE_EXPORT bool QRVSysIsAbsoluteFolder(const std::string& folder);

// Opens the folder `path`, first making it and any missing parent private: on POSIX mode 0700, on
// Windows an access list that grants the user alone every right, inherited by what is made inside.
// Folders that exist already are left as they are. Refused, false with `why`, when `path` is not
// absolute ("no absolute folder"), is a link ("not a folder (a symbolic link?)"; on Windows a
// reparse point, "not a folder (a reparse point?)"), is not a folder, is not the user's own ("not
// owned by this user") or may be written by others ("writable by others"). On success `folder`
// holds it and is the caller's to close: on POSIX its descriptor; on Windows its handle, opened
// without FILE_SHARE_DELETE so that nobody renames or removes the folder while it is held.
ZINCORE_EXPORT bool QRVSysOpenPrivateFolder(const std::string& path, std::intptr_t& folder,
                                            std::string& why);
