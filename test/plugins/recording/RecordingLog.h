// SPDX-License-Identifier: MIT
// What a recording plug-in writes: one JSON object per call, appended to QRVSYS_RECORDING_FILE.
#pragma once

#include <cstdint>

#include "QRVSysIRSendReportPlugin.h"

void AppendRecording(const char* entry, const QRVSysChar16* first, const QRVSysChar16* second,
                     const QRVSysChar16* third, const int32_t* number);

// With QRVSYS_RECORDING_GATE naming a file, waits until that file holds at least `passes` bytes,
// so that a test lets the plug-in go on when it has seen what it waits for, whatever the machine's
// load (a minute at most, then it goes on). Without it, returns at once.
void WaitAtGate(std::uint64_t passes);

// QRVSYS_RECORDING_RESULT as an integer, 0 when unset. Waits QRVSYS_RECORDING_DELAY_MS first.
int32_t RecordingResult();
