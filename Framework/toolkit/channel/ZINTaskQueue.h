// SPDX-License-Identifier: MIT
// The tasks handed over to the interface thread, in the order they came: what both platforms'
// interface channels keep, whatever wakes the thread for them. Any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

class ZINTaskQueue {
 public:
  void Push(std::function<void()> task);
  // Runs the tasks handed over before the call, one at a time and in order, each outside the lock.
  // A task handed over meanwhile waits for the next call, so that the loop that called gets
  // control back however fast tasks come; the platform's wake for it is on its way. A task may run
  // a nested loop that runs the queue itself: the order of the tasks holds. Interface thread.
  void RunAll();
  // Drops what is still queued, on the calling thread; the tasks are destroyed outside the lock.
  void DropAll();

 private:
  std::mutex mutex_;  // guards tasks_ and pushed_
  // Each task with its number in the order of handing over.
  std::deque<std::pair<std::uint64_t, std::function<void()>>> tasks_;
  std::uint64_t pushed_ = 0;  // the number of the last task handed over
};
