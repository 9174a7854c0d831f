// SPDX-License-Identifier: MIT
// What the dialog's tests need from the file system and the process that differs between the
// platforms, so that the suites themselves are the same everywhere. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The variable that names the temporary directory the framework uses.
extern const char* const kTemporaryDirectoryVariable;
// The emptiest value a process can give a variable of its own environment: "".
extern const char* const kEmptiestValue;
// The variable that names the folder the state folder is made in (XDG_STATE_HOME, LOCALAPPDATA).
extern const char* const kStateHomeVariable;
// An absolute program that is not there.
extern const char* const kMissingProgram;

// For its life, the folder opener succeeds without showing anything: on POSIX an opener program
// that ends at once (QRVSYS_OPEN_COMMAND), on Windows a shell launcher that starts nothing.
class QuietOpener {
 public:
  QuietOpener();
  ~QuietOpener();
  QuietOpener(const QuietOpener&) = delete;
  QuietOpener& operator=(const QuietOpener&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// `path` as the system itself writes it: with its own separators.
std::string NativePath(const std::string& path);
// A directory of the user's own, private to them. False when it could not be made.
bool MakePrivateDirectory(const std::string& path);
// Gives an existing file of the user's own the rights a save of the dialog gives its files.
bool MakePrivateFile(const std::string& path);
// What identifies the file itself (not its name): a save that replaces a file gives a new one.
std::uint64_t FileIdentity(const std::string& path);
// The size of the file on disk; 0 when there is none.
std::uint64_t FileSize(const std::string& path);
// Empty when `path` is a regular file of the user's own, with one name and the rights a save
// gives; else what is wrong with it.
std::string PrivateFileProblems(const std::string& path);
// The names in `directory`, other than . and ..; none when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& directory);
