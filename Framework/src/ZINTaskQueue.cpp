/*
 * Tasks wait in a deque behind one mutex, which is released before a task runs.
 */
#include "ZINTaskQueue.h"

#include <utility>

void ZINTaskQueue::Push(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

void ZINTaskQueue::RunAll() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void ZINTaskQueue::DropAll() {
  // Declared before the lock, so destroyed after it is released: a task's destructor may call
  // Push.
  std::deque<std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(tasks_);
}
