// Run-time library loader. A bare name N (no '/') is looked for as libN.so, then N.so, in the
// folders of QRVSYS_PLUGIN_PATH (colon-separated), then beside the library that asks, then through
// the system's default search. A name with a '/' is never loaded. Libraries are never unloaded.
// On Windows: N.dll, then libN.dll, in the folders of QRVSYS_PLUGIN_PATH (';'-separated, absolute
// ones only), beside the asking library, then the program's folder and the system's (never the
// current directory); a name with '/', '\' or ':' is never loaded, and a bare name is answered
// by a library of that name already loaded, as Windows' loader does.
#pragma once

#include "ZINFramework/ZINExport.h"

struct ZINThrLibraryHandler {
  void* functionAddress = nullptr;  // the entry, or null
  void* libraryHandle = nullptr;    // the loaded library, or null
};

class ZINFW_EXPORT ZINThrLibraryManager {
 public:
  // Interface thread or any other: the search is serialised.
  static ZINThrLibraryHandler GetFunctionAddress(const char* library, const char* entry);
};
