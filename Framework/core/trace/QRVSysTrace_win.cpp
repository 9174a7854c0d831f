#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "QRVSysTraceSink.h"
#include "paths/QRVSysWide_win.h"

namespace {

// The whole line in one WriteFile: on a handle opened for appending only, each write lands whole
// at the end, so lines of several threads or processes never interleave.
bool WriteLine(HANDLE handle, const std::string& line) {
  DWORD written = 0;
  return WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

bool ToStandardError(const std::string& line) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE && WriteLine(error, line);
}

// QRVSYS_TRACE_FILE as the system holds it (UTF-16), so that any file name works.
std::wstring Destination() {
  const wchar_t* name = L"QRVSYS_TRACE_FILE";
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size <= 1) {
    return {};
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

}  // namespace

std::string QRVSysTraceTimestamp() {
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth,
                utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
  return text;
}

QRVSysTraceEmitted QRVSysTraceEmit(const std::string& text) {
  // Looked up at every line, so that the destination can change while the process runs.
  const std::wstring destination = Destination();
  if (destination.empty()) {
    return ToStandardError(text) ? QRVSysTraceEmitted::kWritten : QRVSysTraceEmitted::kFailed;
  }
  std::string utf8;
  if (!QRVSysNarrowExact(destination, utf8)) {
    ToStandardError(text);
    return QRVSysTraceEmitted::kFailed;
  }
  // The threads of one process take turns: Wine emulates an append-only handle by writing at the
  // size it last saw, so two lines written at once could land on one place. Between processes
  // the append-only handle is what keeps lines whole.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  HANDLE handle = CreateFileW(QRVSysWide(utf8).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ToStandardError(text);
    return QRVSysTraceEmitted::kFailed;
  }
  // A pipe is no destination: a server that stopped reading would hold the write, often on the
  // interface thread, until it read again.
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    CloseHandle(handle);
    ToStandardError(text);
    return QRVSysTraceEmitted::kFailed;
  }
  const bool written = WriteLine(handle, text);
  const bool closed = CloseHandle(handle) != 0;
  return written && closed ? QRVSysTraceEmitted::kWritten : QRVSysTraceEmitted::kFailed;
}
