#include "RecordingLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
QString FromUtf16(const QRVSysChar16* text) {
  return text == nullptr ? QString() : QString::fromUtf16(text);
}
}  // namespace

void AppendRecording(const char* entry, const QRVSysChar16* first, const QRVSysChar16* second,
                     const QRVSysChar16* third, const int32_t* number) {
  const char* file = std::getenv("QRVSYS_RECORDING_FILE");
  if (file == nullptr) {
    return;
  }
  QJsonObject call;
  call["entry"] = QString::fromUtf8(entry);
  call["arg1"] = FromUtf16(first);
  call["arg2"] = FromUtf16(second);
  call["arg3"] = FromUtf16(third);
  call["number"] = number == nullptr ? -1 : *number;
  call["numberIsNull"] = number == nullptr;
  QByteArray line = QJsonDocument(call).toJson(QJsonDocument::Compact) + "\n";
  if (FILE* out = std::fopen(file, "ab")) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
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
