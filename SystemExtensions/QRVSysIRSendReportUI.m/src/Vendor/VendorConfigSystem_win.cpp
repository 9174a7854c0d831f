#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "OwnedHandle_win.h"
#include "SystemPath_win.h"
#include "VendorConfigSystem.h"
#include "ZINFramework/QRVSysErrorText.h"
#include "ZINFramework/ZINString.h"

namespace {}  // namespace

bool VendorConfigFromEnvironment(std::string& file) {
  file.clear();
  const wchar_t* named = _wgetenv(L"QRVSYS_UI_CONFIG");
  if (named == nullptr) {
    return true;
  }
  const std::wstring_view wide(named);
  return ZINUtf16ToUtf8Exact(reinterpret_cast<const char16_t*>(wide.data()), wide.size(), file);
}

std::string BesideDialogLibrary(const std::string& name) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&BesideDialogLibrary), &self)) {
    return {};
  }
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, module.data(), static_cast<DWORD>(module.size()));
    if (length == 0) {
      return {};
    }
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    module.resize(module.size() * 2);  // a long name through \\?\: a larger buffer
  }
  const std::size_t slash = module.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    return {};
  }
  std::string folder;
  if (!ZINUtf16ToUtf8Exact(reinterpret_cast<const char16_t*>(module.data()), slash + 1, folder)) {
    return {};  // no UTF-8 name: the file could not be named again
  }
  return folder + name;
}

VendorFileRead ReadVendorFile(const std::string& path, std::string& text, std::string& why) {
  std::wstring name;
  if (!ToSystemPath(path, &name)) {
    why = "no such file can be named";
    return VendorFileRead::kFailed;
  }
  // Every kind of sharing, so that a vendor's editor holding the file never blocks the dialog; a
  // folder, a device or a pipe at the name is no configuration.
  const OwnedHandle file(CreateFileW(
      name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return VendorFileRead::kMissing;
    }
    why = QRVSysErrorText(error);
    return VendorFileRead::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = "not a regular file";
    return VendorFileRead::kFailed;
  }
  const std::string tooLarge = "larger than " + std::to_string(kVendorConfigLargest) + " bytes";
  const unsigned long long size =
      (static_cast<unsigned long long>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (size > kVendorConfigLargest) {
    why = tooLarge;
    return VendorFileRead::kFailed;
  }
  text.clear();
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      why = QRVSysErrorText(GetLastError());
      return VendorFileRead::kFailed;
    }
    if (got == 0) {
      return VendorFileRead::kRead;
    }
    text.append(buffer, got);
    if (text.size() > kVendorConfigLargest) {
      why = tooLarge;  // it grew while it was read
      return VendorFileRead::kFailed;
    }
  }
}

bool IsAbsoluteProgram(const std::string& program) {
  // "C:\..." or "C:/...", and "\\server\share\..." or "\\?\..."; never a drive-relative "C:x" nor
  // a root-relative "\x", which depend on the current drive and folder.
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool drive =
      program.size() >= 3 &&
      ((program[0] >= 'A' && program[0] <= 'Z') || (program[0] >= 'a' && program[0] <= 'z')) &&
      program[1] == ':' && separator(program[2]);
  const bool share = program.size() >= 3 && separator(program[0]) && separator(program[1]);
  return drive || share;
}
