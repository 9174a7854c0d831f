// The countdown thread and the process-wide flag that stops it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// 0 when the library is loaded; raised (1) by a decision, the first preview, the privacy notice and
// a forgotten choice. Never cleared: once raised, no dialog of this process counts down again.
extern std::atomic<std::uint8_t> countdownCancelled;

inline void RaiseCountdownCancelled() { countdownCancelled.store(1); }
inline bool IsCountdownCancelled() { return countdownCancelled.load() != 0; }

// Body of the countdown thread; `argument` is the dialog. Gives 0, or -1 for a null argument.
int CountdownThreadMain(void* argument);

// The length of one countdown step, one second. Tests shorten it; set it before a dialog starts.
void SetCountdownStep(std::chrono::milliseconds step);
std::chrono::milliseconds GetCountdownStep();
