#include "ZINTaskQueue.h"

#include <utility>

void ZINTaskQueue::Push(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.emplace_back(++pushed_, std::move(task));
}

void ZINTaskQueue::RunAll() {
  std::uint64_t last = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last = pushed_;
  }
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty() || tasks_.front().first > last) {
        return;
      }
      task = std::move(tasks_.front().second);
      tasks_.pop_front();
    }
    task();
  }
}

void ZINTaskQueue::DropAll() {
  std::deque<std::pair<std::uint64_t, std::function<void()>>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(tasks_);
}
