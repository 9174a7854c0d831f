#include "SendPending.h"
#include "ZINFramework/ZINThrLibraryManager.h"

// The plug-ins live beside the dialog library (in its plug-in folder, or beside it), not beside
// this program, so the loader searches beside the dialog library as if it had asked.
void* FindPluginEntry(const std::string& plugin, const std::string& dialogLibrary,
                      const char* entry, std::string& account) {
  const std::size_t slash = dialogLibrary.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string()
                             : slash == 0               ? std::string("/")
                                                        : dialogLibrary.substr(0, slash);
  return ZINThrLibraryManager::GetFunctionAddressBeside(plugin.c_str(), entry, folder.c_str(),
                                                        &account)
      .functionAddress;
}
