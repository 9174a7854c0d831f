#include <windows.h>

#include "ZINThreadName.h"
#include "paths/QRVSysWide_win.h"

namespace {

// SetThreadDescription (Windows 10 1607) is looked up in kernel32, where it lives: the MinGW
// headers of the build do not all declare it.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetDescription Lookup() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel == nullptr ? nullptr
                           : reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
                                 GetProcAddress(kernel, "SetThreadDescription")));
}

}  // namespace

void ZINSetCurrentThreadName(const std::string& name) {
  static const SetDescription setDescription = Lookup();
  // Debuggers and crash dumps show it; without it the thread is unnamed, nothing more.
  if (setDescription != nullptr) {
    setDescription(GetCurrentThread(), QRVSysWideText(name).c_str());
  }
}
