#include <windows.h>

#include <string>

#include "SharedDirectory.h"
#include "SystemPath_win.h"

namespace {

// What lets another user remove, rename or replace what this user puts in a directory, or the
// directory itself. Adding entries (FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY) does not: it is the
// sticky directory's rule, where each may add but none may take another's.
constexpr ACCESS_MASK kReplacingRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

}  // namespace

// The directory itself, never what a reparse point (a junction or a directory link) leads to:
// another user could point it elsewhere. Its owner is this user, LocalSystem or the
// Administrators, and no entry of its access list lets anyone else take entries away.
bool IsSafeSharedDirectory(const std::string& native) {
  std::wstring system;
  if (native.empty() || !ToSystemPath(native, &system)) {
    return false;
  }
  HANDLE handle =
      CreateFileW(system.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool directory = GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  const bool safe =
      directory && IsOwnedByUserOrSystem(handle) && !OthersMay(handle, kReplacingRights);
  CloseHandle(handle);
  return safe;
}
