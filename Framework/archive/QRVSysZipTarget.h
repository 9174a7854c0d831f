// SPDX-License-Identifier: MIT
// The folder an extraction writes below, and the system's way of making folders and files in it
// (QRVSysZipTarget_posix.cpp, QRVSysZipTarget_win.cpp): never through a link or junction, never
// over anything. The calling thread makes the folders, in the entries' order; a file is created
// by the thread that writes it where the system can do that safely, else by the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "QRVSysZipBounds.h"
#include "QRVSysZipDirectory.h"
#include "QRVSysZipNative.h"

namespace QRVSysZip {

// What an extraction has made or found below its target so far, by a hash of each path
// (components joined by '/'): folders, and the files admitted. A collision can only refuse an
// entry, never admit one: files are created exclusively and never through a link.
struct MadePaths {
  std::unordered_set<std::size_t> dirs;
  std::unordered_set<std::size_t> files;
};

class Target {
 public:
#ifdef _WIN32
  // `root`: the target's path without a final separator, held open by the caller.
  explicit Target(std::wstring root);
#else
  // `root`: the target directory, open, for as long as this lives.
  explicit Target(int root);
#endif
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // The rules entry names obey on this system.
  static const QRVSysZipRules::NameRules& Names();
  // False when this system's libarchive would read the name of `record` otherwise than as its
  // bytes: such an archive is left to libarchive.
  static bool NameAsStored(const CentralRecord& record);

  // Makes or finds, in order, the first `folders` of `components` below the target (with
  // `isDirectory`, the last of them is the entry itself, spent for already), each recorded in
  // `made`; `path` receives them joined by '/'. Calling thread only.
  std::int32_t MakeFolders(QRVSysZipRules::Bounds& bounds,
                           const std::vector<std::string>& components, std::size_t folders,
                           bool isDirectory, MadePaths& made, std::string& path);
  // The file `leaf` in the folders MakeFolders made last, before its data is written: created
  // here where the system creates a file safely only while those folders are held (Windows),
  // else left to Create. Calling thread only.
  std::int32_t Prepare(const std::string& leaf, OwnedFile& file);
  // Creates the file `path` below the target, exclusively, never through a link. Any thread.
  std::int32_t Create(const std::string& path, OwnedFile& file) const;

 private:
#ifdef _WIN32
  struct Held;
  std::wstring root_;
  std::unique_ptr<Held> held_;  // the folders of the last entry, open
#else
  int root_;
#endif
};

}  // namespace QRVSysZip
