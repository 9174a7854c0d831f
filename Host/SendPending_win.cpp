#include "SendPending.h"
#include "ZINFramework/ZINThrLibraryManager.h"

// On Windows the dialog library is always the one beside this program (a DLL's imports are found
// there), so the framework's loader, asked from here, searches exactly the dialog's folders:
// QRVSYS_PLUGIN_PATH, beside the caller, then the program's folder and the system's, never the
// current directory.
void* FindPluginEntry(const std::string& plugin, const std::string&, const char* entry,
                      std::string& account) {
  return ZINThrLibraryManager::GetFunctionAddress(plugin.c_str(), entry, &account).functionAddress;
}
