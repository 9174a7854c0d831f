// SPDX-License-Identifier: MIT
// Run-time library loader. A bare name N (no '/') is looked for as libN.so, then N.so, in the
// folders of QRVSYS_PLUGIN_PATH (colon-separated), then in the product's plug-in folder
// QRVSysIRSendReportUI/plugins beside the library that asks, then beside that library itself,
// then through the system's default search. A name with a '/' is never loaded. Libraries are
// never unloaded.
// On Windows: N.dll, then libN.dll, in the folders of QRVSYS_PLUGIN_PATH (';'-separated, absolute
// ones only), beside the asking library, then the program's folder and the system's (never the
// current directory); a name with '/', '\' or ':' is never loaded, and a bare name is answered
// by a library of that name already loaded, as Windows' loader does.
#pragma once

#include <string>

#include "ZINFramework/ZINExport.h"

struct ZINThrLibraryHandler {
  void* functionAddress = nullptr;  // the entry, or null
  void* libraryHandle = nullptr;    // the loaded library, or null
};

class ZINCORE_EXPORT ZINThrLibraryManager {
 public:
  // Interface thread or any other: the search is serialised.
  static ZINThrLibraryHandler GetFunctionAddress(const char* library, const char* entry);
  // As above; `account`, when not null, then holds one line for a person saying what the search
  // did: the file the library was loaded from (and whether it lacks the entry), or that it was
  // not found, where it was looked for, the files there that did not load and why, and the bare
  // name to give when `library` looks like a file name (a folder, "lib", ".so" or ".dll").
  static ZINThrLibraryHandler GetFunctionAddress(const char* library, const char* entry,
                                                 std::string* account);
  // As above, with `folder` (absolute) in place of the folder of the library that asks: for a
  // program that looks up plug-ins on behalf of a library it loaded itself.
  static ZINThrLibraryHandler GetFunctionAddressBeside(const char* library, const char* entry,
                                                       const char* folder, std::string* account);
  // A library of the framework itself (a bare name: "ZINUrl", "ZINArchive"), for a library that
  // loads it only when it first needs it: this build's own file of it, in the folder the
  // framework's core was loaded from (libN.so.<major version>; on Windows N.dll), and nowhere
  // else: neither QRVSYS_PLUGIN_PATH nor the system's search can put another in its place.
  // `account` as above.
  static ZINThrLibraryHandler GetFrameworkFunction(const char* library, const char* entry,
                                                   std::string* account);
};

// A framework library's table of entries, got from its one exported function `entry` (which
// returns `const Entries*`), with the loader's account when there is no table.
template <typename Entries>
struct ZINFrameworkEntries {
  const Entries* entries = nullptr;
  std::string failure;  // the loader's account when `entries` is null
};

template <typename Entries>
ZINFrameworkEntries<Entries> ZINLoadFrameworkEntries(const char* library, const char* entry) {
  ZINFrameworkEntries<Entries> result;
  std::string account;
  const ZINThrLibraryHandler handler =
      ZINThrLibraryManager::GetFrameworkFunction(library, entry, &account);
  using GetEntries = const Entries* (*)();
  if (handler.functionAddress != nullptr) {
    result.entries = reinterpret_cast<GetEntries>(handler.functionAddress)();
  }
  if (result.entries == nullptr) {
    result.failure = account;
  }
  return result;
}
