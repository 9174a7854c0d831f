#include "RecordingLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>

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

// The gate file's size, or -1 without a gate.
long long GateBytes() {
#ifdef _WIN32
  const wchar_t* gate = _wgetenv(L"QRVSYS_RECORDING_GATE");
  struct _stat64 info;
  if (gate == nullptr) {
    return -1;
  }
  return _wstat64(gate, &info) == 0 ? info.st_size : 0;
#else
  const char* gate = std::getenv("QRVSYS_RECORDING_GATE");
  struct stat info;
  if (gate == nullptr) {
    return -1;
  }
  return ::stat(gate, &info) == 0 ? info.st_size : 0;
#endif
}

}  // namespace

void WaitAtGate(std::uint64_t passes) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (long long bytes = GateBytes(); bytes >= 0 && static_cast<std::uint64_t>(bytes) < passes;
       bytes = GateBytes()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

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
