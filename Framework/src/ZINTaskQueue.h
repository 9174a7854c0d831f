// The tasks handed over to the interface thread, in the order they came: what both platforms'
// interface channels keep, whatever wakes the thread for them. Any thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

class ZINTaskQueue {
 public:
  void Push(std::function<void()> task);
  // Runs the tasks one at a time until none is left, each outside the lock: a task may hand over
  // more (they run in this pass) or run a nested loop that drains the queue itself. Interface
  // thread.
  void RunAll();
  // Drops what is still queued, on the calling thread; the tasks are destroyed outside the lock.
  void DropAll();

 private:
  std::mutex mutex_;  // guards tasks_
  std::deque<std::function<void()>> tasks_;
};
