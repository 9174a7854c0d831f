#include "QRVSysZipRules_win.h"

#include <algorithm>
#include <utility>

#include "ZINFramework/QRVSysStatus.h"

namespace QRVSysZipRules {
namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A name that Windows takes for a device wherever it stands, with any extension: CON, PRN, AUX,
// NUL, COM1..COM9, LPT1..LPT9 (also with the superscript digits ¹²³), CONIN$ and CONOUT$.
bool IsDeviceName(std::string_view component) {
  std::string base(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') {
    base.pop_back();
  }
  std::transform(base.begin(), base.end(), base.begin(), Upper);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::int32_t WriteFailure(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? QRVSysStatus::kNoSpace
                                                                     : QRVSysStatus::kFailed;
}

bool IsWindowsUnsafe(std::string_view component) {
  if (component.find_first_of(":*?\"<>|") != std::string_view::npos) {
    return true;
  }
  if (component.back() == '.' || component.back() == ' ') {
    return true;
  }
  return IsDeviceName(component);
}

Handle OpenNoFollow(const std::wstring& path, DWORD access) {
  return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

Kind KindOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    return Kind::kOther;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Kind::kReparsePoint;
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kDirectory : Kind::kOther;
}

std::int32_t OpenDirectory(Bounds& bounds, const std::wstring& path, std::size_t pathLength,
                           bool implied, Handle& out) {
  Handle handle = OpenNoFollow(path, FILE_READ_ATTRIBUTES);
  if (!handle.valid()) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return QRVSysStatus::kFailed;
    }
    if (implied) {
      const std::int32_t status = bounds.Spend(kEntryCost + pathLength);
      if (status < 0) {
        return status;
      }
    }
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return WriteFailure(GetLastError());
    }
    handle = OpenNoFollow(path, FILE_READ_ATTRIBUTES);
    if (!handle.valid()) {
      return QRVSysStatus::kFailed;
    }
  }
  switch (KindOf(handle.get())) {
    case Kind::kDirectory:
      out = std::move(handle);
      return QRVSysStatus::kOk;
    case Kind::kReparsePoint:
      return QRVSysStatus::kUnsafeEntry;  // an escape attempt
    case Kind::kOther:
      break;
  }
  return QRVSysStatus::kExists;  // a file of an earlier entry
}

}  // namespace QRVSysZipRules
