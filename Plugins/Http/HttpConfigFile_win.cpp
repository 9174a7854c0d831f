#include <windows.h>

#include <cstdlib>
#include <string>

#include "HttpConfigFile.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr LONGLONG kLargestConfig = 1 << 20;

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// The system's words for `error`, in UTF-8, without the line break it ends with.
std::string Describe(DWORD error) {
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

struct Handle {
  HANDLE handle;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
};

}  // namespace

bool ConfigFileFromEnvironment(std::string& file) {
  file.clear();
  const wchar_t* named = _wgetenv(L"QRVSYS_HTTP_CONFIG");
  if (named == nullptr) {
    return true;
  }
  const std::u16string units(named, named + wcslen(named));
  return ZINUtf16ToUtf8Exact(units.data(), units.size(), file);
}

std::string PluginFolder() {
  HMODULE self = nullptr;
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
  const std::u16string units(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(slash));
  return ZINUtf16ToUtf8Exact(units.data(), units.size(), folder) ? folder : std::string();
}

ConfigReadResult ReadConfigFile(const std::string& path, std::string& text, std::string& why) {
  const std::wstring name = Wide(path);
  // Opened for reading with every kind of sharing, so that a vendor's editor holding the file
  // open never blocks the report; a folder, device or pipe at the name is not a configuration.
  const Handle file{CreateFileW(
      name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return ConfigReadResult::kMissing;
    }
    why = Describe(error);
    return ConfigReadResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.handle, &information) ||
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
    if (!ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr)) {
      why = Describe(GetLastError());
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

bool IsAbsoluteFolder(const std::string& folder) {
  // "C:\..." or "C:/...", and "\\server\share\..." or "\\?\..."; never a drive-relative "C:x"
  // nor a root-relative "\x", which depend on the current drive and folder.
  const bool drive =
      folder.size() >= 3 &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
      folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
  const bool share = folder.size() >= 3 && (folder[0] == '\\' || folder[0] == '/') &&
                     (folder[1] == '\\' || folder[1] == '/');
  return drive || share;
}
