#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "HttpConfigFile.h"
#include "QRVSysPluginSystem_win.h"
#include "ZINFramework/QRVSysErrorText.h"

namespace {

constexpr LONGLONG kLargestConfig = 1 << 20;

}  // namespace

bool ConfigFileFromEnvironment(std::string& file) {
  // Cleared first, so an unset variable gives an empty name with true, which callers can tell from
  // a name that failed to convert.
  file.clear();
  const wchar_t* named = _wgetenv(L"QRVSYS_HTTP_CONFIG");
  if (named == nullptr) {
    return true;
  }
  return NarrowExact(named, file);
}

std::string PluginFolder() {
  HMODULE self = nullptr;
  // The address of this function identifies the library that holds it, whatever the program is.
  // The reference count stays unchanged, so the handle must not be freed.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&PluginFolder), &self)) {
    return {};
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      return {};
    }
    // A name that does not fit is cut and the buffer's full size is returned, so only a smaller
    // length proves it whole. A 300-character name fails at 260 and fits at 520.
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(name.size() * 2);  // a long name through \\?\: try a larger buffer
  }
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    return {};
  }
  std::string folder;
  return NarrowExact(std::wstring_view(name).substr(0, slash), folder) ? folder : std::string();
}

std::string LibraryFolderAbove(const std::string&) {
  return {};
}

ConfigReadResult ReadConfigFile(const std::string& path, std::string& text, std::string& why) {
  const std::wstring name = WideText(path);
  // Opened for reading with every kind of sharing, so that a vendor's editor holding the file
  // open never blocks the report; a folder, device or pipe at the name is not a configuration.
  const OwnedHandle file(CreateFileW(
      name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return ConfigReadResult::kMissing;
    }
    why = QRVSysErrorText(error);
    return ConfigReadResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = "not a regular file";
    return ConfigReadResult::kFailed;
  }
  const LONGLONG size =
      (static_cast<LONGLONG>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (size > kLargestConfig) {
    why = "larger than " + std::to_string(kLargestConfig) + " bytes";
    return ConfigReadResult::kFailed;
  }
  text.clear();
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      why = QRVSysErrorText(GetLastError());
      return ConfigReadResult::kFailed;
    }
    if (got == 0) {
      return ConfigReadResult::kRead;
    }
    text.append(buffer, got);
    if (static_cast<LONGLONG>(text.size()) > kLargestConfig) {
      why = "larger than " + std::to_string(kLargestConfig) + " bytes";
      return ConfigReadResult::kFailed;
    }
  }
}
