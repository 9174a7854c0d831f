#include <windows.h>

#include <string>
#include <vector>

#include "ZINMsgCatalogSystem.h"
#include "loader/ZINModuleFolder_win.h"
#include "paths/QRVSysWide_win.h"
#include "paths/ZINFolderList.h"

namespace {

// The catalogs of a folder that runs as it is, from the folder of ZINFramework.dll.
constexpr wchar_t kMsgFromLibrary[] = L"..\\share\\QRVSysIRSendReportUI\\msg";

// The variable as the system holds it (UTF-16) in UTF-8; false when it is not set. Windows has no
// empty variables: setting one to "" removes it.
bool Variable(const wchar_t* name, std::string& utf8) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return false;
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  if (length >= size) {
    return false;  // changed meanwhile
  }
  value.resize(length);
  return QRVSysNarrowExact(value, utf8);
}

// "fr-FR" as the folder name "fr_FR"; a script between language and region is left out
// ("zh-Hans-CN" gives "zh_CN", "sr-Latn-RS" "sr_RS"), as the catalogs are named by region.
std::string FolderNameOfTag(const std::wstring& tag) {
  std::string utf8;
  if (!QRVSysNarrowExact(tag, utf8)) {
    return {};
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= utf8.size()) {
    const std::size_t end = utf8.find('-', start);
    parts.push_back(utf8.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  std::string name = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() == 4 && i == 1) {
      continue;  // a script subtag
    }
    name += "_" + parts[i];
    break;  // the region; variants and extensions name no folder
  }
  return name;
}

}  // namespace

namespace ZINMsgCatalogSystem {

// ZIN_MSGCATALOG_PATH (';'-separated) when it is set, and then only that; else the folder beside
// the libraries.
std::vector<std::string> Folders() {
  std::string list;
  if (Variable(L"ZIN_MSGCATALOG_PATH", list)) {
    // ';' separates folders, as in every Windows list of folders (':' belongs to drive letters).
    return ZINSplitFolderList(list, ';');
  }
  const std::wstring libDir = ZINFolderOfModule(reinterpret_cast<const void*>(&Folders));
  std::string folder;
  if (libDir.empty() || !QRVSysNarrowExact(libDir + L"\\" + kMsgFromLibrary, folder)) {
    return {};
  }
  return {folder};
}

// LC_ALL, LC_MESSAGES or LANG, as on POSIX, when one is set; else the user's display languages
// in the order of preference.
std::vector<std::string> LocaleNames() {
  for (const wchar_t* name : {L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
    std::string value;
    if (Variable(name, value) && !value.empty()) {
      return {value};
    }
  }
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
    return {};
  }
  std::wstring list(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size)) {
    return {};
  }
  std::vector<std::string> names;
  for (std::size_t start = 0; start < list.size() && list[start] != L'\0';) {
    const std::size_t end = list.find(L'\0', start);
    const std::string name = FolderNameOfTag(list.substr(start, end - start));
    if (!name.empty()) {
      names.push_back(name);
    }
    start = end + 1;
  }
  return names;
}

// Either separator, and ':' (a drive or a stream), would lead out of the language folder.
bool IsFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." &&
         name != "..";
}

std::string Join(const std::string& folder, const std::string& language, const std::string& file) {
  return folder + "\\" + language + "\\" + file;
}

File::~File() {
  if (handle_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
}

File::Opened File::Open(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that a folder at the name is told apart
  // from a file this user may not read; it is then no catalog.
  HANDLE handle = CreateFileW(QRVSysWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_ACCESS_DENIED ? Opened::kUnreadable : Opened::kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return Opened::kNoFile;
  }
  if (handle_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  stamp_.time = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  stamp_.fraction = 0;
  stamp_.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                          info.nFileSizeLow);
  return Opened::kRegularFile;
}

bool File::ReadAll(std::string& bytes) {
  char block[16384];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), block, sizeof block, &read, nullptr)) {
      return false;
    }
    if (read == 0) {
      return true;
    }
    bytes.append(block, read);
  }
}

}  // namespace ZINMsgCatalogSystem
