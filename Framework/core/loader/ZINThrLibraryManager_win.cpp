#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZINLibrarySearch.h"
#include "ZINModuleFolder_win.h"
#include "paths/QRVSysWide_win.h"
#include "paths/ZINFolderList.h"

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
  bool isPath;  // a file in a folder, rather than a name for the system's search
};

std::string Narrow(const std::wstring& wide) {
  std::string utf8;
  return QRVSysNarrowExact(wide, utf8) ? utf8 : std::string("(a name without a UTF-8 form)");
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
    wide.pop_back();
  }
  std::string utf8;
  if (wide.empty() || !QRVSysNarrowExact(wide, utf8)) {
    return "Windows error " + std::to_string(error);
  }
  return utf8;
}

std::string ModuleFile(HMODULE module, const std::wstring& asked) {
  std::wstring file(32768, L'\0');
  const DWORD n = GetModuleFileNameW(module, file.data(), static_cast<DWORD>(file.size()));
  if (n == 0 || n >= file.size()) {
    return Narrow(asked);
  }
  file.resize(n);
  return Narrow(file);
}

// The entry of the first candidate that loads. A library that loads but lacks the entry ends the
// search: a later candidate of the same name is not a substitute for it.
ZINThrLibraryHandler Resolve(const std::vector<Candidate>& candidates, const char* entry,
                             ZINLibrarySearch& search) {
  for (const Candidate& candidate : candidates) {
    HMODULE module = LoadLibraryExW(candidate.file.c_str(), nullptr, candidate.flags);
    if (module == nullptr) {
      const DWORD error = GetLastError();
      if (candidate.isPath &&
          GetFileAttributesW(candidate.file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        search.failures.emplace_back(Narrow(candidate.file), ErrorText(error));
      }
      continue;
    }
    search.loaded = ModuleFile(module, candidate.file);
    FARPROC function = GetProcAddress(module, entry);
    if (function == nullptr) {
      search.entryMissing = true;
      return {};  // libraries are never unloaded, this one included
    }
    // Never freed: the caller keeps calling into it.
    return {reinterpret_cast<void*>(function), module};
  }
  return {};
}

ZINThrLibraryHandler Search(const char* library, const char* entry, const std::wstring& beside,
                            std::string* account) {
  ZINLibrarySearch search;
  search.name = library != nullptr ? library : "";
  search.entry = entry != nullptr ? entry : "";
  auto done = [&](ZINThrLibraryHandler handler) {
    if (account != nullptr) {
      *account = ZINDescribeLibrarySearch(search);
    }
    return handler;
  };
  if (search.name.empty() || search.entry.empty() ||
      search.name.find_first_of("/\\:") != std::string::npos) {
    search.refused = true;
    return done({});
  }
  const std::wstring name = QRVSysWideText(search.name);
  const std::wstring bare = name + L".dll";
  const std::wstring prefixed = L"lib" + name + L".dll";
  search.files = {search.name + ".dll", "lib" + search.name + ".dll"};

  std::vector<Candidate> candidates;
  std::vector<std::wstring> folders = PluginFolders();
  if (!beside.empty()) {
    folders.push_back(beside);
  }
  for (const std::wstring& folder : folders) {
    search.folders.push_back(Narrow(folder));
    candidates.push_back({folder + L"\\" + bare, kFolderSearch, true});
    candidates.push_back({folder + L"\\" + prefixed, kFolderSearch, true});
  }
  // A bare name: the program's folder, System32 and the folders added to the search.
  candidates.push_back({bare, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, false});
  candidates.push_back({prefixed, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, false});
  search.systemSearch = "in the program's folder or the system's";

  // Recursive: a library's DllMain, run inside LoadLibraryExW, may look up a sibling.
  std::lock_guard<std::recursive_mutex> lock(LoaderMutex());
  return done(Resolve(candidates, entry, search));
}

}  // namespace

// Not inlined: the return address must be inside the library that asks.
__attribute__((noinline)) ZINThrLibraryHandler ZINThrLibraryManager::GetFunctionAddress(
    const char* library, const char* entry) {
  return Search(library, entry, ZINFolderOfModule(__builtin_return_address(0)), nullptr);
}

__attribute__((noinline)) ZINThrLibraryHandler ZINThrLibraryManager::GetFunctionAddress(
    const char* library, const char* entry, std::string* account) {
  return Search(library, entry, ZINFolderOfModule(__builtin_return_address(0)), account);
}

ZINThrLibraryHandler ZINThrLibraryManager::GetFunctionAddressBeside(const char* library,
                                                                    const char* entry,
                                                                    const char* folder,
                                                                    std::string* account) {
  std::wstring beside = folder != nullptr ? QRVSysWideText(folder) : std::wstring();
  while (!beside.empty() && (beside.back() == L'\\' || beside.back() == L'/')) {
    beside.pop_back();
  }
  return Search(library, entry, beside, account);
}

ZINThrLibraryHandler ZINThrLibraryManager::GetFrameworkFunction(const char* library,
                                                                const char* entry,
                                                                std::string* account) {
  ZINLibrarySearch search;
  search.framework = true;
  search.name = library != nullptr ? library : "";
  search.entry = entry != nullptr ? entry : "";
  auto done = [&](ZINThrLibraryHandler handler) {
    if (account != nullptr) {
      *account = ZINDescribeLibrarySearch(search);
    }
    return handler;
  };
  if (search.name.empty() || search.entry.empty() ||
      search.name.find_first_of("/\\:") != std::string::npos) {
    search.refused = true;
    return done({});
  }
  // The framework's DLLs lie side by side; what each needs is found beside it.
  search.files = {search.name + ".dll"};
  std::vector<Candidate> candidates;
  const std::wstring core = ZINFolderOfModule(reinterpret_cast<const void*>(&LoaderMutex));
  if (!core.empty()) {
    search.folders.push_back(Narrow(core));
    candidates.push_back(
        {core + L"\\" + QRVSysWideText(search.name) + L".dll", kFolderSearch, true});
  }
  std::lock_guard<std::recursive_mutex> lock(LoaderMutex());
  return done(Resolve(candidates, entry, search));
}
