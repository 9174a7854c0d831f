// The reference plug-ins' own files: the state folder, private folders in it, and files written
// so that a crash or a power cut leaves either the old file or the new one, never a part.
#pragma once

#include <ctime>
#include <string>

// $XDG_STATE_HOME/QRVSysIRSendReport when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/QRVSysIRSendReport (the home from the password database without HOME).
// Empty when there is no home.
std::string StateFolder();

// Opens the folder `path` (O_DIRECTORY, a descriptor the caller closes), first making it and any
// missing parent with mode 0700. Refused, -1 with `why`, when the folder itself is a symbolic
// link, is not owned by the user or may be written by group or others.
int OpenPrivateFolder(const std::string& path, std::string& why);

// Writes `bytes` as `name` in the folder `folder`: a new temporary file there (0600), fsync,
// rename over `name`, fsync of the folder. False with `why` on any failure, leaving `name` as it
// was.
bool WriteFileAtomically(int folder, const std::string& name, const std::string& bytes,
                         std::string& why);

// `uuid` as a file name of its own: letters, digits, '-' and '_' stay, and '.' but not first;
// every other byte becomes %XX; the empty identifier is "%".
std::string FileNameOf(const std::string& uuid);

// UTC, ISO 8601 to the second: "2024-05-01T12:00:00Z".
std::string IsoTime(std::time_t time);
bool ParseIsoTime(const std::string& text, std::time_t& time);
