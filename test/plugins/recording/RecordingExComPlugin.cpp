// SPDX-License-Identifier: MIT
// A communication plug-in with the extensible entry point. Each call records "com-ex" (the four
// arguments, the flags), "request-size" and "callbacks-size" (the sizes the caller set) and one
// "field" per text field it was given (name, value, its index), then reports progress once at the
// end and calls `result` with QRVSYS_RECORDING_SERVER_ID, QRVSYS_RECORDING_VIEW_URL and
// QRVSYS_RECORDING_MESSAGE (UTF-8; null when unset). It reads only what the sizes cover.
//
// Built three ways:
//   default                        with the plain and the progress entry points too, each
//                                  recording as the other recording plug-ins do;
//   QRVSYS_RECORDING_EX_ONLY       the extensible entry point alone, which is no plug-in;
//   QRVSYS_RECORDING_EARLIER_SIZE  against structures that end before the text fields and the
//                                  result callback, as a plug-in built against an earlier header
//                                  would be: it records "com-ex-earlier" and no field.
#include <cstddef>
#include <cstdlib>
#include <string>

#include "RecordingLog.h"

#ifdef QRVSYS_RECORDING_EARLIER_SIZE

// The structures as an earlier header would have declared them: the same members, fewer of them.
struct EarlierRequest {
  uint32_t size;
  const QRVSysChar16* serverUrl;
  const QRVSysChar16* uuid;
  const QRVSysChar16* reportPath;
  int32_t* flags;
};
struct EarlierCallbacks {
  uint32_t size;
  void* context;
  QRVSysIRSendReportProgress_t progress;
};

QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginExW(const EarlierRequest* request,
                                                        const EarlierCallbacks* callbacks) {
  if (!QRVSYS_STRUCT_HAS(request, EarlierRequest, flags)) {
    return 1;
  }
  AppendRecording("com-ex-earlier", request->serverUrl, request->uuid, request->reportPath,
                  request->flags);
  const int32_t requestSize = static_cast<int32_t>(request->size);
  AppendRecording("request-size", nullptr, nullptr, nullptr, &requestSize);
  if (QRVSYS_STRUCT_HAS(callbacks, EarlierCallbacks, progress) && callbacks->progress != nullptr) {
    const int32_t answer = callbacks->progress(callbacks->context, 1, 1);
    AppendRecording("progress-answer", nullptr, nullptr, nullptr, &answer);
  }
  return RecordingResult();
}

#else

namespace {

// UTF-8 (ASCII in the tests) as UTF-16.
std::u16string Setting(const char* name, bool& set) {
  const char* text = std::getenv(name);
  set = text != nullptr;
  std::u16string out;
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    out.push_back(static_cast<unsigned char>(*c));
  }
  return out;
}

void CallResult(QRVSysIRSendReportResult_t result, void* context) {
  bool hasId = false;
  bool hasView = false;
  bool hasMessage = false;
  const std::u16string id = Setting("QRVSYS_RECORDING_SERVER_ID", hasId);
  const std::u16string view = Setting("QRVSYS_RECORDING_VIEW_URL", hasView);
  const std::u16string message = Setting("QRVSYS_RECORDING_MESSAGE", hasMessage);
  result(context, hasId ? id.c_str() : nullptr, hasView ? view.c_str() : nullptr,
         hasMessage ? message.c_str() : nullptr);
}

}  // namespace

QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginExW(const QRVSysSendRequest* request,
                                                        const QRVSysSendCallbacks* callbacks) {
  if (!QRVSYS_STRUCT_HAS(request, QRVSysSendRequest, flags)) {
    return 1;
  }
  AppendRecording("com-ex", request->serverUrl, request->uuid, request->reportPath, request->flags);
  const int32_t requestSize = static_cast<int32_t>(request->size);
  AppendRecording("request-size", nullptr, nullptr, nullptr, &requestSize);
  if (callbacks != nullptr) {
    const int32_t callbacksSize = static_cast<int32_t>(callbacks->size);
    AppendRecording("callbacks-size", nullptr, nullptr, nullptr, &callbacksSize);
  }
  // Fields only when the size covers both the list and its length.
  if (QRVSYS_STRUCT_HAS(request, QRVSysSendRequest, fieldCount) && request->fields != nullptr) {
    for (uint32_t i = 0; i < request->fieldCount; ++i) {
      const int32_t index = static_cast<int32_t>(i);
      AppendRecording("field", request->fields[i].name, request->fields[i].value, nullptr, &index);
    }
  }
  if (QRVSYS_STRUCT_HAS(callbacks, QRVSysSendCallbacks, progress) &&
      callbacks->progress != nullptr) {
    const int32_t answer = callbacks->progress(callbacks->context, 1, 1);
    AppendRecording("progress-answer", nullptr, nullptr, nullptr, &answer);
  }
  if (QRVSYS_STRUCT_HAS(callbacks, QRVSysSendCallbacks, result) && callbacks->result != nullptr) {
    CallResult(callbacks->result, callbacks->context);
  }
  return RecordingResult();
}

#endif

#ifndef QRVSYS_RECORDING_EX_ONLY

QRVSYS_PLUGIN_EXPORT int32_t QRVSysIRSendReportComPluginW(const QRVSysChar16* serverUrl,
                                                          const QRVSysChar16* uuid,
                                                          const QRVSysChar16* reportPath,
                                                          int32_t* flags) {
  AppendRecording("com", serverUrl, uuid, reportPath, flags);
  return RecordingResult();
}

#ifndef QRVSYS_RECORDING_EARLIER_SIZE
QRVSYS_PLUGIN_EXPORT int QRVSysIRSendReportComPluginProgressW(
    const QRVSysChar16* serverUrl, const QRVSysChar16* uuid, const QRVSysChar16* reportPath,
    int* flags, QRVSysIRSendReportProgress_t progress, void* context) {
  (void)progress;
  (void)context;
  AppendRecording("com-progress", serverUrl, uuid, reportPath, flags);
  return RecordingResult();
}
#endif

#endif
