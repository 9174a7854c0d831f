#include <condition_variable>
#include <mutex>

#include "Countdown.h"

std::atomic<std::uint8_t> countdownCancelled{0};

namespace {
// Only wakes sleepers: the flag itself is the atomic byte, read without the lock.
std::mutex wakeMutex;
std::condition_variable wakeUp;
}  // namespace

void RaiseCountdownCancelled() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex);
    countdownCancelled.store(1);
  }
  wakeUp.notify_all();
}

void WaitForCountdownDeadline(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(wakeMutex);
  wakeUp.wait_until(lock, deadline, [] { return countdownCancelled.load() != 0; });
}
