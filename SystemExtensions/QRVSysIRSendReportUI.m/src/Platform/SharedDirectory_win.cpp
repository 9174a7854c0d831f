#include <windows.h>

#include <string>

#include "SharedDirectory.h"
#include "SystemPath_win.h"

namespace {

// What lets another user remove, rename or replace what this user puts in a directory, or the
// directory itself. Adding entries (FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY) does not: it is the
// sticky directory's rule, where each may add but none may take another's.
constexpr ACCESS_MASK kReplacingRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

// The folder itself, never what a reparse point (a junction or a directory link) leads to:
// another user could point it elsewhere. Its owner is this user, LocalSystem or the
// Administrators, and no entry of its access list lets anyone else take entries away.
bool IsSafeFolder(const std::wstring& system) {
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

// "\\?\C:": a drive, whose root folder is the last one above anything on it.
bool IsDrive(const std::wstring& system) {
  return system.size() == 6 && system.compare(0, 4, L"\\\\?\\") == 0 && system[5] == L':';
}

// The full path Windows opens for `system`: "." and ".." taken away as Windows takes them, as
// written, in the \\?\ form whose folders are the ones above it.
bool FullSystemPath(std::wstring* system) {
  if (system->compare(0, 4, L"\\\\?\\") == 0) {
    return true;
  }
  const DWORD size = GetFullPathNameW(system->c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return false;
  }
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(system->c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return false;
  }
  full.resize(length);
  const std::u16string units(full.begin(), full.end());
  return ToSystemPath(units.c_str(), system) && system->compare(0, 4, L"\\\\?\\") == 0;
}

}  // namespace

// The directory and each folder above it up to its drive's root: one that another user may take
// entries from lets them move the directory away, with all below it, and put theirs in its place.
// A directory that is on no drive (a share) has folders above it that cannot be examined here.
bool IsSafeSharedDirectory(const std::string& native) {
  std::wstring system;
  if (native.empty() || !ToSystemPath(native, &system) || !FullSystemPath(&system)) {
    return false;
  }
  while (system.size() > 1 && (system.back() == L'\\' || system.back() == L'/')) {
    system.pop_back();
  }
  for (;;) {
    if (IsDrive(system)) {
      return IsSafeFolder(system + L"\\");
    }
    std::wstring folder;
    std::wstring name;
    if (!IsSafeFolder(system) || !SplitSystemPath(system, &folder, &name)) {
      return false;
    }
    system = folder;
  }
}
