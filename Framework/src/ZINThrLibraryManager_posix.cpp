#include "ZINFramework/ZINThrLibraryManager.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZINFolderList.h"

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

// The entry of the first candidate that loads. A library that loads but lacks the entry ends the
// search: a later candidate of the same name is not a substitute for it.
ZINThrLibraryHandler Resolve(const std::vector<std::string>& candidates, const char* entry) {
  for (const std::string& candidate : candidates) {
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      continue;
    }
    dlerror();
    void* function = dlsym(handle, entry);
    if (function == nullptr) {
      return {};  // libraries are never unloaded, this one included
    }
    // Never closed: the caller keeps calling into it.
    return {function, handle};
  }
  return {};
}

}  // namespace

// Not inlined: the return address must be inside the library that asks.
__attribute__((noinline)) ZINThrLibraryHandler ZINThrLibraryManager::GetFunctionAddress(
    const char* library, const char* entry) {
  const void* caller = __builtin_return_address(0);
  if (library == nullptr || entry == nullptr || library[0] == '\0' || entry[0] == '\0' ||
      std::strchr(library, '/') != nullptr) {
    return {};
  }
  const std::string name = library;
  const std::string prefixed = "lib" + name + ".so";
  const std::string bare = name + ".so";

  std::vector<std::string> candidates;
  for (const std::string& folder : PluginFolders()) {
    candidates.push_back(folder + "/" + prefixed);
    candidates.push_back(folder + "/" + bare);
  }
  const std::string beside = FolderOf(caller);
  if (!beside.empty()) {
    const std::string prefix = beside == "/" ? beside : beside + "/";
    candidates.push_back(prefix + prefixed);
    candidates.push_back(prefix + bare);
  }
  // Names without a '/' go through the dynamic linker's own search.
  candidates.push_back(prefixed);
  candidates.push_back(bare);

  // Recursive: a library's constructors, run inside dlopen, may look up a sibling.
  std::lock_guard<std::recursive_mutex> lock(LoaderMutex());
  return Resolve(candidates, entry);
}
