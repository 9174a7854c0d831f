#include "QRVSysPluginSystem_win.h"

#include "ZINFramework/QRVSysLongPath.h"
#include "ZINFramework/ZINString.h"

std::wstring WideName(std::u16string_view units) {
  return QRVSysLongPath(std::wstring(units.begin(), units.end()));
}

std::wstring WideName(const std::string& path) {
  return WideName(ZINUtf8ToUtf16(path));
}

std::wstring WideText(const std::string& text) {
  const std::u16string units = ZINUtf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

bool NarrowExact(std::wstring_view wide, std::string& utf8) {
  // wchar_t is 16 bits on Windows, so the cast reads the same units.
  return ZINUtf16ToUtf8Exact(reinterpret_cast<const char16_t*>(wide.data()), wide.size(), utf8);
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
  // The attributes are read from the open handle, not the name, so the file checked is the one
  // returned even if the name changes meanwhile.
  const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | (refuseLinks ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & refused) != 0) {
    return OwnedHandle();
  }
  // Widened before the shift, as a DWORD cannot be shifted by 32: high 1 and low 5 give
  // 4294967301.
  size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return OwnedHandle(file.release());
}
