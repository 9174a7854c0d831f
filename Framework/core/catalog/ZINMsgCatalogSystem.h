// SPDX-License-Identifier: MIT
// What the message catalogs take from the system: the folders to search, the user's languages,
// and one catalog file, opened only when it is a regular file. ZINMsgCatalog_posix.cpp and
// ZINMsgCatalog_win.cpp; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZINMsgCatalogSystem {

// The folders searched for language folders, in order (UTF-8 names).
std::vector<std::string> Folders();

// The locale names the user prefers, best first, in the POSIX form ("fr_FR.UTF-8", "pt_BR");
// empty when none is known.
std::vector<std::string> LocaleNames();

// True when `name` can be a file name inside a language folder: not empty, no separator, not "."
// or "..", and nothing else the system would read as another place.
bool IsFileName(const std::string& name);

// `folder`, `language` and `file` joined with the system's separator.
std::string Join(const std::string& folder, const std::string& language, const std::string& file);

// When a file was last written, and its size: a file with the same stamp holds the same texts.
struct Stamp {
  std::int64_t time = 0;
  std::int64_t fraction = 0;
  std::int64_t size = 0;
  bool operator==(const Stamp&) const = default;
};

// One catalog file, open for reading while the object lives. Not shared between threads.
class File {
 public:
  enum class Opened {
    kRegularFile,  // open; Stamp() and ReadAll() may be used
    kNoFile,       // nothing there, or something that is not a regular file
    kUnreadable,   // a file this user may not read
  };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` when, and only when, it is a regular file. Never waits: a FIFO or a device at
  // the name is no file, and whatever stands at the name when it is opened is what is checked.
  Opened Open(const std::string& path);
  const ZINMsgCatalogSystem::Stamp& Stamp() const { return stamp_; }
  // The whole file; false on a read error.
  bool ReadAll(std::string& bytes);

 private:
  std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
  ZINMsgCatalogSystem::Stamp stamp_;
};

}  // namespace ZINMsgCatalogSystem
