#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZINLibrarySearch.h"
#include "paths/ZINFolderList.h"

namespace {

std::recursive_mutex& LoaderMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::vector<std::string> PluginFolders() {
  const char* list = std::getenv("QRVSYS_PLUGIN_PATH");
  if (list == nullptr) {
    return {};
  }
  return ZINSplitFolderList(std::string(list), ':');
}

std::string FolderOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string file = info.dli_fname;
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

// The file the dynamic linker loaded for `handle`.
std::string LoadedFile(void* handle, const std::string& asked) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      map->l_name[0] != '\0') {
    return map->l_name;
  }
  return asked;
}

// Tries `candidate`; a library that is there but does not load is noted with the linker's reason.
void* Open(const std::string& candidate, bool isPath, ZINLibrarySearch& search) {
  void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) {
    search.loaded = LoadedFile(handle, candidate);
    return handle;
  }
  const char* why = dlerror();
  struct stat status {};
  if (isPath && stat(candidate.c_str(), &status) == 0) {
    search.failures.emplace_back(candidate, why != nullptr ? why : "unknown error");
  }
  return nullptr;
}

// Whether `name` and `entry` can be looked for at all; notes the refusal in `search` if not.
bool Accepted(const char* name, const char* entry, ZINLibrarySearch& search) {
  search.name = name != nullptr ? name : "";
  search.entry = entry != nullptr ? entry : "";
  search.refused =
      search.name.empty() || search.entry.empty() || search.name.find('/') != std::string::npos;
  return !search.refused;
}

// The entry of the first of `search`'s files that loads from its folders in order, then (when it
// has one) through the dynamic linker's own search. A library that loads but lacks the entry ends
// the search: a later candidate of the same name is not a substitute for it.
ZINThrLibraryHandler Resolve(ZINLibrarySearch& search) {
  // Recursive: a library's constructors, run inside dlopen, may look up a sibling.
  std::lock_guard<std::recursive_mutex> lock(LoaderMutex());
  void* handle = nullptr;
  for (const std::string& folder : search.folders) {
    for (const std::string& file : search.files) {
      if ((handle = Open(Join(folder, file), true, search)) != nullptr) {
        break;
      }
    }
    if (handle != nullptr) {
      break;
    }
  }
  // Names without a '/' go through the dynamic linker's own search.
  for (std::size_t i = 0;
       handle == nullptr && !search.systemSearch.empty() && i < search.files.size(); ++i) {
    handle = Open(search.files[i], false, search);
  }
  if (handle == nullptr) {
    return {};
  }
  dlerror();
  void* function = dlsym(handle, search.entry.c_str());
  if (function == nullptr) {
    search.entryMissing = true;
    return {};  // libraries are never unloaded, this one included
  }
  // Never closed: the caller keeps calling into it.
  return {function, handle};
}

ZINThrLibraryHandler Described(const ZINLibrarySearch& search, ZINThrLibraryHandler handler,
                               std::string* account) {
  if (account != nullptr) {
    *account = ZINDescribeLibrarySearch(search);
  }
  return handler;
}

ZINThrLibraryHandler Search(const char* library, const char* entry, const std::string& beside,
                            std::string* account) {
  ZINLibrarySearch search;
  if (!Accepted(library, entry, search)) {
    return Described(search, {}, account);
  }
  search.files = {"lib" + search.name + ".so", search.name + ".so"};
  search.folders = PluginFolders();
  if (!beside.empty()) {
    // The product's own plug-in folder, then the folder of the library that asks itself.
    search.folders.push_back(Join(beside, ZINFW_PLUGIN_SUBFOLDER));
    search.folders.push_back(beside);
  }
  search.systemSearch = "on the system's library path";
  const ZINThrLibraryHandler handler = Resolve(search);
  return Described(search, handler, account);
}

}  // namespace

// Not inlined: the return address must be inside the library that asks.
__attribute__((noinline)) ZINThrLibraryHandler ZINThrLibraryManager::GetFunctionAddress(
    const char* library, const char* entry) {
  return Search(library, entry, FolderOf(__builtin_return_address(0)), nullptr);
}

__attribute__((noinline)) ZINThrLibraryHandler ZINThrLibraryManager::GetFunctionAddress(
    const char* library, const char* entry, std::string* account) {
  return Search(library, entry, FolderOf(__builtin_return_address(0)), account);
}

ZINThrLibraryHandler ZINThrLibraryManager::GetFunctionAddressBeside(const char* library,
                                                                    const char* entry,
                                                                    const char* folder,
                                                                    std::string* account) {
  return Search(library, entry, folder != nullptr ? folder : "", account);
}

ZINThrLibraryHandler ZINThrLibraryManager::GetFrameworkFunction(const char* library,
                                                                const char* entry,
                                                                std::string* account) {
  ZINLibrarySearch search;
  search.framework = true;
  if (!Accepted(library, entry, search)) {
    return Described(search, {}, account);
  }
  // The framework's libraries are installed side by side, each under its versioned name (the
  // unversioned one is a development file).
  search.files = {"lib" + search.name + ".so." ZINFW_FRAMEWORK_SOVERSION};
  const std::string core = FolderOf(reinterpret_cast<const void*>(&LoaderMutex));
  if (!core.empty()) {
    search.folders.push_back(core);
  }
  const ZINThrLibraryHandler handler = Resolve(search);
  return Described(search, handler, account);
}
