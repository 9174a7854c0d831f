#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string_view>

#include "PluginFiles.h"
#include "PluginFiles_win.h"
#include "ZINFramework/QRVSysErrorText.h"

namespace {

// ReadFile and WriteFile count in 32 bits, so a larger size would be cut by the cast. ReadAt may
// therefore return less than asked, while WriteAll loops until everything is written.
constexpr DWORD kLargestWrite = 1u << 30;

}  // namespace

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int DescriptorOf(HANDLE handle, bool readOnly) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), readOnly ? _O_RDONLY : 0);
  if (fd < 0) {
    CloseHandle(handle);
  }
  return fd;
}

int OpenRegularFileForRead(const std::string& path, long long& size) {
  size = 0;
  if (path.empty()) {
    return -1;
  }
  // Every kind of sharing: a report the watchdog still holds open must not block the upload.
  std::uint64_t bytes = 0;
  OwnedHandle file =
      OpenDiskFileForRead(WideName(path), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          LinkPolicy::kFollow, bytes);
  if (!file.valid()) {
    return -1;
  }
  size = static_cast<long long>(bytes);
  // Ownership moves on with release(): DescriptorOf closes the handle itself when it fails, so it
  // is neither leaked nor closed twice.
  return DescriptorOf(file.release(), true);
}

long long ReadAt(int fd, void* buffer, std::size_t size, long long offset) {
  OVERLAPPED at{};
  // The offset travels in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1. Unlike
  // pread, ReadFile on a synchronous handle also moves the file position, so a sequential user has
  // to call Rewind first.
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD wanted = size > kLargestWrite ? kLargestWrite : static_cast<DWORD>(size);
  if (!ReadFile(HandleOf(fd), buffer, wanted, &got, &at)) {
    // A read at or past the end fails with this error when an offset is given; 0 makes it look the
    // same as the end of file from pread.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  const HANDLE handle = HandleOf(fd);
  while (size > 0) {
    DWORD done = 0;
    const DWORD wanted = size > kLargestWrite ? kLargestWrite : static_cast<DWORD>(size);
    if (!WriteFile(handle, bytes, wanted, &done, nullptr) || done == 0) {
      return false;
    }
    bytes += done;
    size -= done;
  }
  return true;
}

bool FlushFile(int fd) {
  return FlushFileBuffers(HandleOf(fd)) != 0;
}

bool Rewind(int fd) {
  return _lseeki64(fd, 0, SEEK_SET) == 0;
}

void CloseFile(int fd) {
  if (fd >= 0) {
    _close(fd);
  }
}

// A file of the user's temporary folder that no other handle may open while it is held (no
// sharing), removed by the system when it is closed, even when the process dies.
int AnonymousTemporaryFile(std::string& why) {
  wchar_t folder[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 2, folder);
  if (length == 0 || length > MAX_PATH + 1) {
    why = "there is no temporary folder";
    return -1;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring name =
        std::wstring(folder, length) + L"qrvsys-body-" + WideText(RandomHex(8)) + L".tmp";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      return DescriptorOf(file, false);
    }
    if (GetLastError() != ERROR_FILE_EXISTS) {
      why = QRVSysErrorText(GetLastError());
      return -1;
    }
  }
  why = "no free name in the temporary folder";
  return -1;
}

void RandomBytes(unsigned char* bytes, std::size_t size) {
  BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
}

std::string LastPathComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> EnvironmentText(const char* name) {
  const wchar_t* value = _wgetenv(WideText(name).c_str());
  std::string text;
  // A value that NarrowExact refuses counts as unset, so callers never see an altered text.
  if (value == nullptr || !NarrowExact(value, text)) {
    return std::nullopt;
  }
  return text;
}

bool PlainFileName(const std::string& name) {
  // Windows drops trailing dots and spaces, so "a.zip." would open "a.zip". This also rules out
  // "." and "..".
  if (name.empty() || name.back() == '.' || name.back() == ' ') {
    return false;
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  // A device name stays one with any extension: "CON.zip" is the console.
  std::string stem = name.substr(0, name.find('.'));
  // Spaces before the extension do not hide a device: "con .txt" gives the stem "con ", then
  // "con", then "CON", and is refused.
  while (!stem.empty() && stem.back() == ' ') {
    stem.pop_back();
  }
  for (char& c : stem) {
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return false;
  }
  // "COM1.zip" is refused, while "COM10" (five characters) and "COMA" (no digit) pass.
  const bool numbered =
      stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0);
  return !(numbered && stem[3] >= '0' && stem[3] <= '9');
}
