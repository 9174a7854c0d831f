#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "KeyedLineFileSystem.h"
#include "SystemPath_win.h"
#include "ZINFramework/ZINString.h"

// The runtime's UTF-8 text stream: it writes the byte-order mark when it opens the file and
// stores every line feed as CR LF, as the file's readers expect of a Windows text file.
std::FILE* KeyedLineCreateStream(const std::string& native, bool* runtimeText) {
  *runtimeText = true;
  std::wstring system;
  if (!ToSystemPath(native, &system)) {
    return nullptr;
  }
  return _wfopen(system.c_str(), L"w,ccs=UTF-8");
}

bool KeyedLineWriteRuntimeText(std::FILE* stream, std::u16string_view units) {
  // A lone surrogate has no UTF-8 form: it is written as U+FFFD, as the POSIX writer does,
  // rather than failing the line.
  const std::u16string text = ZINUtf8ToUtf16(ZINUtf16ToUtf8(std::u16string(units)));
  const std::wstring wide(text.begin(), text.end());
  return std::fputws(wide.c_str(), stream) >= 0;
}

// Only a file on a disk: a device, a pipe or a folder at the name is none. The \\?\ form takes
// a device name as the name of a file.
int KeyedLineOpenForReading(const std::string& native) {
  std::wstring system;
  if (!ToSystemPath(native, &system)) {
    return -1;
  }
  HANDLE handle = CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
  }
  return fd;
}
