// SPDX-License-Identifier: MIT
// What one search of the run-time library loader did, and the line that tells a person about it:
// where the library was loaded from, or that it was not found and where the loader looked, with
// the bare name to give when the name asked for looks like a file name.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ZINLibrarySearch {
  std::string name;                  // as asked for
  std::string entry;                 // the entry asked for
  bool refused = false;              // a name the loader never looks for (empty, or a path)
  std::vector<std::string> files;    // the file names tried in each folder, in order
  std::vector<std::string> folders;  // the folders searched, in order
  std::string systemSearch;          // what came after them, e.g. "on the system's library path"
  // Files that are there but did not load, and why.
  std::vector<std::pair<std::string, std::string>> failures;
  std::string loaded;  // the file that loaded; empty when none did
  bool entryMissing = false;
  bool framework = false;  // one of the framework's own libraries, not a plug-in
};

// One line for the trace.
std::string ZINDescribeLibrarySearch(const ZINLibrarySearch& search);

// The library's bare name for a name that looks like a file name (a folder before it, a "lib"
// prefix, a ".so", ".so.N" or ".dll" ending), or `name` itself.
std::string ZINBareLibraryName(const std::string& name);
