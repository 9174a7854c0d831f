// The trace line and the trace's entry points; where a line goes is the platform's
// (QRVSysTraceSink.h).
#include "ZINFramework/QRVSysTrace.h"

#include <cstdio>
#include <new>
#include <string>

#include "QRVSysTraceSink.h"
#include "ZINFramework/ZINFormat.h"

namespace {

// A trace line is one line of plain text, and nothing in it may drive the terminal that shows it
// (ESC, CSI and the other controls start escape sequences). LF and CR are written as \n and \r;
// every other C0 control and DEL as \xNN; a C1 control (U+0080..U+009F, in UTF-8 the bytes C2 80
// to C2 9F) as its code point, \u00NN; hex digits in lower case. Every other byte is kept as it
// is, invalid UTF-8 included.
void AppendEscaped(std::string& line, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 0xF];
    } else if (c == 0xC2 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
      const auto code = static_cast<unsigned char>(text[++i]);
      line += "\\u00";
      line += kHex[code >> 4];
      line += kHex[code & 0xF];
    } else {
      line += static_cast<char>(c);
    }
  }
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
  std::string text = QRVSysTraceTimestamp();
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
  return QRVSysTraceEmit(text);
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
