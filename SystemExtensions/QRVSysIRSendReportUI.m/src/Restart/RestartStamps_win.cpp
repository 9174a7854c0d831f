// SPDX-License-Identifier: MIT
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "OwnedHandle_win.h"
#include "RestartStamps.h"
#include "SystemPath_win.h"
#include "ZINFramework/QRVSysStateFolder.h"

namespace {

constexpr DWORD kLargestStamp = 32;

}  // namespace

RestartStamps::~RestartStamps() {
  if (native_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(native_));
  }
}

bool RestartStamps::Open(std::string& why) {
  folder_ = QRVSysStateFolder();
  if (folder_.empty()) {
    why = "no local application data folder";
    return false;
  }
  return QRVSysOpenPrivateFolder(folder_, native_, why);
}

std::optional<std::int64_t> RestartStamps::Last(const std::string& program) const {
  std::wstring system;
  if (!ToSystemPath(folder_ + "\\" + FileNameOf(program), &system)) {
    return std::nullopt;
  }
  const OwnedHandle file(CreateFileW(
      system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
    const OwnedHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
