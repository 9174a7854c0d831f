#include "QRVSysWide_win.h"

#include "ZINFramework/QRVSysLongPath.h"

#include <string_view>

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// True when a component of `path` (after its first three units, "C:\") is "." or "..".
bool HasDotComponent(std::wstring_view path) {
  std::size_t start = 3;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) {
      ++end;
    }
    const std::wstring_view part = path.substr(start, end - start);
    if (part == L"." || part == L"..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::wstring QRVSysWideText(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::wstring QRVSysWide(const std::string& utf8) {
  return QRVSysLongPath(QRVSysWideText(utf8));
}

std::wstring QRVSysLongPath(std::wstring path) {
  const bool drivePath =
      path.size() >= 3 &&
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && IsSeparator(path[2]);
  if (!drivePath || HasDotComponent(path)) {
    return path;
  }
  std::wstring extended = L"\\\\?\\";
  extended.reserve(path.size() + 4);
  for (const wchar_t c : path) {
    const wchar_t unit = c == L'/' ? L'\\' : c;
    if (unit == L'\\' && extended.size() > 4 && extended.back() == L'\\') {
      continue;
    }
    extended.push_back(unit);
  }
  return extended;
}

bool QRVSysNarrowExact(const std::wstring& wide, std::string& utf8) {
  return ZINUtf16ToUtf8Exact(reinterpret_cast<const char16_t*>(wide.data()), wide.size(), utf8);
}

std::int32_t QRVSysStatusFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return QRVSysStatus::kNotFound;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return QRVSysStatus::kExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return QRVSysStatus::kNoSpace;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
      return QRVSysStatus::kInvalidArgument;
    default:
      return QRVSysStatus::kFailed;
  }
}
