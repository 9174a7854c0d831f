// What a recording plug-in writes: one JSON object per call, appended to QRVSYS_RECORDING_FILE.
#pragma once

#include <cstdint>

#include "QRVSysIRSendReportPlugin.h"

void AppendRecording(const char* entry, const QRVSysChar16* first, const QRVSysChar16* second,
                     const QRVSysChar16* third, const int32_t* number);

// QRVSYS_RECORDING_RESULT as an integer, 0 when unset. Waits QRVSYS_RECORDING_DELAY_MS first.
int32_t RecordingResult();
