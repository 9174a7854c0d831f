#include "RecordingLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A JSON string of the UTF-16 text exactly as given: every unit outside printable ASCII as a \u
// escape, so that even a lone surrogate reads back as the unit the dialog passed.
std::string JsonText(const QRVSysChar16* text) {
  std::string out = "\"";
  for (const QRVSysChar16* unit = text; unit != nullptr && *unit != 0; ++unit) {
    if (*unit >= 0x20 && *unit < 0x7F && *unit != u'"' && *unit != u'\\') {
      out.push_back(static_cast<char>(*unit));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*unit));
      out += escaped;
    }
  }
  return out + "\"";
}

std::FILE* OpenForAppending() {
#ifdef _WIN32
  const wchar_t* file = _wgetenv(L"QRVSYS_RECORDING_FILE");
  return file == nullptr ? nullptr : _wfopen(file, L"ab");
#else
  const char* file = std::getenv("QRVSYS_RECORDING_FILE");
  return file == nullptr ? nullptr : std::fopen(file, "ab");
#endif
}

}  // namespace

// A null text is recorded as "", just like an empty one; a null number is recorded as -1, and
// numberIsNull tells it from a real -1.
void AppendRecording(const char* entry, const QRVSysChar16* first, const QRVSysChar16* second,
                     const QRVSysChar16* third, const int32_t* number) {
  // Keys in sorted order, one object a line.
  const std::string line = "{\"arg1\":" + JsonText(first) + ",\"arg2\":" + JsonText(second) +
                           ",\"arg3\":" + JsonText(third) + ",\"entry\":\"" + entry +
                           "\",\"number\":" + std::to_string(number == nullptr ? -1 : *number) +
                           ",\"numberIsNull\":" + (number == nullptr ? "true" : "false") + "}\n";
  if (std::FILE* out = OpenForAppending()) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
  }
}

int32_t RecordingResult() {
  if (const char* delay = std::getenv("QRVSYS_RECORDING_DELAY_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  }
  const char* result = std::getenv("QRVSYS_RECORDING_RESULT");
  return result == nullptr ? 0 : std::atoi(result);
}
