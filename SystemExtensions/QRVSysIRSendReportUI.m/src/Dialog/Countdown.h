// SPDX-License-Identifier: MIT
// The countdown thread and the process-wide flag that stops it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// 0 when the library is loaded; raised (1) by a decision, the first preview, the privacy notice and
// a forgotten choice. Never cleared: once raised, no dialog of this process counts down again.
extern std::atomic<std::uint8_t> countdownCancelled;

// Raises the flag and wakes every countdown thread that is waiting for its next second, so that a
// decision never waits for the rest of a second. Any thread.
void RaiseCountdownCancelled();
inline bool IsCountdownCancelled() {
  return countdownCancelled.load() != 0;
}

// Waits until `deadline` or until the flag is raised, whichever comes first.
void WaitForCountdownDeadline(std::chrono::steady_clock::time_point deadline);

// Body of the countdown thread; `argument` is the dialog. Gives 0, or -1 for a null argument.
int CountdownThreadMain(void* argument);

// The length of one countdown step, one second. Tests shorten it; set it before a dialog starts.
void SetCountdownStep(std::chrono::milliseconds step);
std::chrono::milliseconds GetCountdownStep();
