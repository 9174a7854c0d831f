// SPDX-License-Identifier: MIT
// A private temporary directory (mode 0700) that is removed with everything in it when the object
// goes. Every test that touches the disk works inside one.
#pragma once

#include <string>
#include <vector>

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Small file helpers for tests.
bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);           // "" when unreadable
bool PathExists(const std::string& path);                // without following a final symbolic link
std::size_t CountEntries(const std::string& directory);  // entries other than . and ..
std::vector<std::string> ListEntries(const std::string& directory);  // their names, sorted
