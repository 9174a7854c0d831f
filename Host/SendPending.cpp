#include "SendPending.h"

#include <dlfcn.h>

#include <QRVSysIRSendReportPlugin.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

// The plug-ins live beside the dialog library, not beside this program, so the loader's own
// "beside the caller" folder is not the one to search here.
void* FindEntry(const std::string& plugin, const std::string& dialogLibrary) {
  if (plugin.empty() || plugin.find('/') != std::string::npos) {
    return nullptr;
  }
  for (const std::string& folder : Folders(dialogLibrary)) {
    for (const std::string& file : {"lib" + plugin + ".so", plugin + ".so"}) {
      void* handle = dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) {
        // The first library that loads decides, as for the dialog; it is never closed.
        return dlsym(handle, QRVSYS_SEND_PENDING_ENTRY);
      }
    }
  }
  return ZINThrLibraryManager::GetFunctionAddress(plugin.c_str(), QRVSYS_SEND_PENDING_ENTRY)
      .functionAddress;
}

void PrintLine(void*, const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

int RunSendPending(const std::string& plugin, const std::string& dialogLibrary) {
  const auto entry =
      reinterpret_cast<QRVSysIRSendReportSendPending_t>(FindEntry(plugin, dialogLibrary));
  if (entry == nullptr) {
    std::fprintf(stderr, "QRVSysWatchDogHost: no entry point '%s' in the plug-in '%s'\n",
                 QRVSYS_SEND_PENDING_ENTRY, plugin.c_str());
    return 3;
  }
  return entry(PrintLine, nullptr) < 0 ? 1 : 0;
}
