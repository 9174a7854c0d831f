#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <string>

#include "SystemPath_win.h"
#include "TempNameSystem.h"

bool SystemRandomBytes(unsigned char* out, std::size_t size) {
  return size <= ULONG_MAX && BCryptGenRandom(nullptr, out, static_cast<ULONG>(size),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

// Attributes of the name itself: a link or junction there counts as taken, wherever it leads.
bool IsFreeName(const std::string& directory, const std::string& name) {
  std::wstring system;
  if (!ToSystemPath(directory + "\\" + name, &system)) {
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return !GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data) &&
         (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}
