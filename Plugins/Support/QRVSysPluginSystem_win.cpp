#include "QRVSysPluginSystem_win.h"

#include "ZINFramework/ZINString.h"

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// True when a component of `path` after its first three units ("C:\") is "." or "..".
bool HasDotComponent(std::wstring_view path) {
  for (std::size_t start = 3; start <= path.size();) {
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

std::wstring WideName(std::u16string_view units) {
  std::wstring wide(units.begin(), units.end());
  const bool drivePath =
      wide.size() >= 3 &&
      ((wide[0] >= L'A' && wide[0] <= L'Z') || (wide[0] >= L'a' && wide[0] <= L'z')) &&
      wide[1] == L':' && IsSeparator(wide[2]);
  if (!drivePath || HasDotComponent(wide)) {
    return wide;
  }
  // The \\?\ form is taken literally: '/' would be part of a name, and doubled separators would
  // name empty components.
  std::wstring extended = L"\\\\?\\";
  extended.reserve(wide.size() + 4);
  for (const wchar_t c : wide) {
    const wchar_t unit = c == L'/' ? L'\\' : c;
    if (unit == L'\\' && extended.size() > 4 && extended.back() == L'\\') {
      continue;
    }
    extended.push_back(unit);
  }
  return extended;
}

std::wstring WideName(const std::string& path) {
  return WideName(ZINUtf8ToUtf16(path));
}

std::wstring WideText(const std::string& text) {
  const std::u16string units = ZINUtf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

bool NarrowExact(std::wstring_view wide, std::string& utf8) {
  return ZINUtf16ToUtf8Exact(reinterpret_cast<const char16_t*>(wide.data()), wide.size(), utf8);
}

std::string DescribeError(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string units(text, text + length);
  LocalFree(text);
  while (!units.empty() &&
         (units.back() == u'\n' || units.back() == u'\r' || units.back() == u'.')) {
    units.pop_back();
  }
  return units.empty() ? "error " + std::to_string(error) : ZINUtf16ToUtf8(units);
}

OwnedHandle OpenDiskFileForRead(const std::wstring& name, DWORD sharing, LinkPolicy links,
                                std::uint64_t& size) {
  size = 0;
  const bool refuseLinks = links == LinkPolicy::kRefuse;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder fails the open itself.
  OwnedHandle file(CreateFileW(
      name.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | (refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) {
    return OwnedHandle();
  }
  const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | (refuseLinks ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & refused) != 0) {
    return OwnedHandle();
  }
  size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return OwnedHandle(file.release());
}
