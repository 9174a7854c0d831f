#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "HostPlatform.h"
#include "HostWide_win.h"

bool HostArguments(int, char**, std::vector<std::string>& args, std::string& error) {
  // The runtime's argv is in the ANSI code page, which cannot hold every file name: the wide
  // command line can.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    error = "cannot read the command line: " + HostErrorText(GetLastError());
    return false;
  }
  args.clear();
  bool exact = true;
  for (int i = 1; i < count && exact; ++i) {
    std::string arg;
    exact = HostNarrow(wide[i], arg);
    args.push_back(arg);
    if (!exact) {
      error = "argument " + std::to_string(i) + " is not valid Unicode (a lone surrogate)";
    }
  }
  LocalFree(wide);
  return exact;
}

void HostPrepareOutput() {
  // Binary, as on every other system: "\n" stays "\n", so that what reads the lines (a watchdog,
  // a test) sees the same bytes everywhere.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// `file` beside this program; `file` alone when the program's own path cannot be told.
std::string BesideProgram(const char* file) {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) {
      return file;
    }
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);  // cut: again with more room
  }
  std::string utf8;
  if (!HostNarrow(exe.substr(0, exe.find_last_of(L"\\/") + 1), utf8)) {
    return file;
  }
  return utf8 + file;
}

}  // namespace

std::string DefaultDialogLibrary() {
  return BesideProgram(QRVSYS_HOST_LIBRARY_FILE);
}

std::string HostDialogPart() {
  return BesideProgram(QRVSYS_HOST_DIALOG_PART);
}

void* LoadDialogLibrary(const std::string& path, std::string& error) {
  // By its full path; what it imports is looked for in its own folder, then the program's and the
  // system's, never in the current directory, as the framework loads plug-ins.
  const std::wstring full = HostFullPath(path, false);
  HMODULE module = LoadLibraryExW(
      full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    error = path + ": " + HostErrorText(GetLastError());
  }
  return module;
}

void* DialogLibraryEntry(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void HostEndBySignal(int) {}
