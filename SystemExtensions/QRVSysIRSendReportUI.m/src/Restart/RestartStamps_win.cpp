// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "RestartStamps.h"
#include "SystemPath_win.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr const char* kStateName = "QRVSysIRSendReport";
constexpr DWORD kLargestStamp = 32;

bool Narrow(const wchar_t* wide, std::string& utf8) {
  const std::wstring text(wide);
  return ZINUtf16ToUtf8Exact(reinterpret_cast<const char16_t*>(text.data()), text.size(), utf8);
}

bool IsAbsoluteFolder(const std::string& folder) {
  const bool drive =
      folder.size() >= 3 &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
      folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
  const bool share = folder.size() >= 3 && (folder[0] == '\\' || folder[0] == '/') &&
                     (folder[1] == '\\' || folder[1] == '/');
  return drive || share;
}

std::string StateFolder() {
  std::string local;
  if (const wchar_t* named = _wgetenv(L"LOCALAPPDATA");
      named != nullptr && Narrow(named, local) && IsAbsoluteFolder(local)) {
    return local + "\\" + kStateName;
  }
  wchar_t* known = nullptr;
  const bool found =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK &&
      Narrow(known, local);
  CoTaskMemFree(known);
  return found && IsAbsoluteFolder(local) ? local + "\\" + kStateName : std::string();
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) {
      CloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

RestartStamps::~RestartStamps() = default;

bool RestartStamps::Open(std::string& why) {
  folder_ = StateFolder();
  std::wstring system;
  if (folder_.empty() || !ToSystemPath(folder_, &system)) {
    why = "no local application data folder";
    return false;
  }
  // Each missing folder on the way; those that exist are left as they are, and one that cannot be
  // made (a share's server, a drive) is for the last one's making to tell.
  for (std::size_t separator = folder_.find_first_of("\\/", 3); separator != std::string::npos;
       separator = folder_.find_first_of("\\/", separator + 1)) {
    std::wstring prefix;
    if (ToSystemPath(folder_.substr(0, separator), &prefix)) {
      CreateDirectoryW(prefix.c_str(), nullptr);
    }
  }
  if (!CreateDirectoryW(system.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    why = "cannot make it (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // The folder itself, never a link or junction to another.
  const Handle folder(
      CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = "not a folder (a link?)";
    return false;
  }
  if (!IsOwnedByUserOrSystem(folder.get())) {
    why = "not owned by this user";
    return false;
  }
  return true;
}

std::optional<std::int64_t> RestartStamps::Last(const std::string& program) const {
  std::wstring system;
  if (!ToSystemPath(folder_ + "\\" + FileNameOf(program), &system)) {
    return std::nullopt;
  }
  const Handle file(CreateFileW(system.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          0 ||
      information.nFileSizeHigh != 0 || information.nFileSizeLow > kLargestStamp ||
      !IsOwnedByUserOrSystem(file.get())) {
    return std::nullopt;
  }
  char text[kLargestStamp + 1] = {};
  DWORD got = 0;
  if (!ReadFile(file.get(), text, kLargestStamp, &got, nullptr) || got == 0) {
    return std::nullopt;
  }
  char* end = nullptr;
  const long long when = std::strtoll(text, &end, 10);
  if (end == text || (*end != '\0' && *end != '\n')) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(when);
}

bool RestartStamps::Record(const std::string& program, std::int64_t when, std::string& why) const {
  static std::atomic<unsigned> made{0};
  const std::string name = FileNameOf(program);
  std::wstring target;
  std::wstring temporary;
  if (!ToSystemPath(folder_ + "\\" + name, &target) ||
      !ToSystemPath(folder_ + "\\." + name + "." + std::to_string(GetCurrentProcessId()) + "." +
                        std::to_string(made.fetch_add(1)) + ".tmp",
                    &temporary)) {
    why = "no name for a stamp";
    return false;
  }
  bool written = false;
  {
    const Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      why = "cannot write a stamp (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    const std::string text = std::to_string(when) + "\n";
    DWORD put = 0;
    written = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
              put == text.size();
  }
  if (!written || !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    why = "cannot write a stamp (error " + std::to_string(GetLastError()) + ")";
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

void RestartStamps::Forget(const std::string& program) const {
  std::wstring system;
  if (ToSystemPath(folder_ + "\\" + FileNameOf(program), &system)) {
    DeleteFileW(system.c_str());
  }
}
