#include <dlfcn.h>

#include <cstdlib>
#include <vector>

#include "SendPending.h"
#include "ZINFramework/ZINThrLibraryManager.h"

namespace {

std::vector<std::string> Folders(const std::string& dialogLibrary) {
  std::vector<std::string> folders;
  if (const char* list = std::getenv("QRVSYS_PLUGIN_PATH")) {
    const std::string text = list;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find(':', start);
      const std::string item = text.substr(start, end == std::string::npos ? end : end - start);
      if (!item.empty()) {
        folders.push_back(item);
      }
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
  }
  const std::size_t slash = dialogLibrary.rfind('/');
  if (slash != std::string::npos) {
    folders.push_back(slash == 0 ? std::string("/") : dialogLibrary.substr(0, slash));
  }
  return folders;
}

}  // namespace

// The plug-ins live beside the dialog library, not beside this program, so the loader's own
// "beside the caller" folder is not the one to search here.
void* FindPluginEntry(const std::string& plugin, const std::string& dialogLibrary,
                      const char* entry) {
  if (plugin.empty() || plugin.find('/') != std::string::npos) {
    return nullptr;
  }
  for (const std::string& folder : Folders(dialogLibrary)) {
    for (const std::string& file : {"lib" + plugin + ".so", plugin + ".so"}) {
      void* handle = dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) {
        // The first library that loads decides, as for the dialog; it is never closed.
        return dlsym(handle, entry);
      }
    }
  }
  return ZINThrLibraryManager::GetFunctionAddress(plugin.c_str(), entry).functionAddress;
}
