#include <windows.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "QRVSysWide_win.h"
#include "ZINFramework/QRVSysTrace.h"
#include "ZINFramework/ZINFormat.h"

namespace {

// "2026-12-23T10:15:30.123Z"
std::string UtcTimestamp() {
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth,
                utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
  return text;
}

// A trace line is one line: a CR or LF inside a text is written as a visible escape.
void AppendEscaped(std::string& line, const std::string& text) {
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
}

// The whole line in one WriteFile: on a handle opened for appending only, each write lands whole
// at the end, so lines of several threads or processes never interleave.
bool WriteLine(HANDLE handle, const std::string& line) {
  DWORD written = 0;
  return WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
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

QRVSysTrace::QRVSysTrace(const char* name) {
  std::snprintf(name_, sizeof name_, "%s", name == nullptr ? "" : name);
}

QRVSysTrace::~QRVSysTrace() = default;

const char* QRVSysTrace::GetName() const {
  return name_;
}

int QRVSysTrace::Write(const char* level, const char* file, int line, const char* format,
                       va_list args) {
  std::string text = UtcTimestamp();
  text += ' ';
  text += name_;
  text += ' ';
  text += level == nullptr ? "Info" : level;
  text += ": ";
  AppendEscaped(text, ZINFormatNarrowV(format, args));
  if (file != nullptr) {
    text += " (";
    AppendEscaped(text, file);
    text += ':';
    text += std::to_string(line);
    text += ')';
  }
  text += '\n';

  // Looked up at every line, so that the destination can change while the process runs.
  const std::wstring destination = Destination();
  if (destination.empty()) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE && WriteLine(error, text) ? 0 : -1;
  }
  std::string utf8;
  if (!QRVSysNarrowExact(destination, utf8)) {
    return -1;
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
    return -1;
  }
  const bool written = WriteLine(handle, text);
  const bool closed = CloseHandle(handle) != 0;
  return written && closed ? 0 : -1;
}

int QRVSysTrace::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = Write("Info", nullptr, 0, format, args);
  va_end(args);
  return rc;
}

int QRVSysTrace::Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = Write("Warning", nullptr, 0, format, args);
  va_end(args);
  return rc;
}

int QRVSysTrace::Error(const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // An Error always names its place, even when the caller gave no file.
  const int rc = Write("Error", file == nullptr ? "?" : file, line, format, args);
  va_end(args);
  return rc;
}

int QRVSysTraceCreate__(QRVSysTrace** trace, const char* name) {
  if (trace == nullptr) {
    return -1;
  }
  *trace = nullptr;
  if (name == nullptr) {
    return -1;
  }
  *trace = new (std::nothrow) QRVSysTrace(name);
  return *trace == nullptr ? -1 : 0;
}

int QRVSysTraceDestroy__(QRVSysTrace** trace) {
  if (trace == nullptr || *trace == nullptr) {
    return -1;
  }
  delete *trace;
  *trace = nullptr;
  return 0;
}
