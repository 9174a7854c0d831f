#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "QRVSysWide_win.h"
#include "ZINFolderList.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZINModuleFolder_win.h"

namespace {

// A library's own folder is searched for what it needs, then the program's folder and the
// system's; never the current directory, nor PATH.
constexpr DWORD kFolderSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

std::recursive_mutex& LoaderMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool IsAbsolute(const std::wstring& path) {
  const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  const bool unc = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
  return drive || unc;
}

// QRVSYS_PLUGIN_PATH's folders (';'-separated, as Windows lists folders). A relative folder
// would be the current directory's: it is left out.
std::vector<std::wstring> PluginFolders() {
  std::vector<std::wstring> folders;
  const wchar_t* name = L"QRVSYS_PLUGIN_PATH";
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size <= 1) {
    return folders;
  }
  std::wstring text(size, L'\0');
  text.resize(GetEnvironmentVariableW(name, text.data(), size));
  for (std::wstring& item : ZINSplitFolderList(text, L';')) {
    while (!item.empty() && (item.back() == L'\\' || item.back() == L'/')) {
      item.pop_back();
    }
    if (IsAbsolute(item + L"\\")) {
      folders.push_back(std::move(item));
    }
  }
  return folders;
}

struct Candidate {
  std::wstring file;
  DWORD flags;
};

// The entry of the first candidate that loads. A library that loads but lacks the entry ends the
// search: a later candidate of the same name is not a substitute for it.
ZINThrLibraryHandler Resolve(const std::vector<Candidate>& candidates, const char* entry) {
  for (const Candidate& candidate : candidates) {
    HMODULE module = LoadLibraryExW(candidate.file.c_str(), nullptr, candidate.flags);
    if (module == nullptr) {
      continue;
    }
    FARPROC function = GetProcAddress(module, entry);
    if (function == nullptr) {
      return {};  // libraries are never unloaded, this one included
    }
    // Never freed: the caller keeps calling into it.
    return {reinterpret_cast<void*>(function), module};
  }
  return {};
}

}  // namespace

// Not inlined: the return address must be inside the library that asks.
__attribute__((noinline)) ZINThrLibraryHandler ZINThrLibraryManager::GetFunctionAddress(
    const char* library, const char* entry) {
  const void* caller = __builtin_return_address(0);
  if (library == nullptr || entry == nullptr || library[0] == '\0' || entry[0] == '\0' ||
      std::strpbrk(library, "/\\:") != nullptr) {
    return {};
  }
  const std::wstring name = QRVSysWideText(library);
  const std::wstring bare = name + L".dll";
  const std::wstring prefixed = L"lib" + name + L".dll";

  std::vector<Candidate> candidates;
  for (const std::wstring& folder : PluginFolders()) {
    candidates.push_back({folder + L"\\" + bare, kFolderSearch});
    candidates.push_back({folder + L"\\" + prefixed, kFolderSearch});
  }
  const std::wstring beside = ZINFolderOfModule(caller);
  if (!beside.empty()) {
    candidates.push_back({beside + L"\\" + bare, kFolderSearch});
    candidates.push_back({beside + L"\\" + prefixed, kFolderSearch});
  }
  // A bare name: the program's folder, System32 and the folders added to the search.
  candidates.push_back({bare, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS});
  candidates.push_back({prefixed, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS});

  // Recursive: a library's DllMain, run inside LoadLibraryExW, may look up a sibling.
  std::lock_guard<std::recursive_mutex> lock(LoaderMutex());
  return Resolve(candidates, entry);
}
