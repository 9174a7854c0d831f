// SPDX-License-Identifier: MIT
// Work the process must finish: each runs on a thread of its own, and WaitAll returns once all
// of it has returned.
#include "ZINFramework/ZINThrPendingWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A latch the works wait at until the test opens it (a minute at most). No work outlives it.
class Latch {
 public:
  Latch() = default;
  ~Latch() {
    Open();
    ZINThrPendingWork::WaitAll();
  }
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitForWaiting(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1),
                             [this, count] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(PendingWorkTest, eachWorkRunsOnAThreadOfItsOwnAndWaitAllReturnsOnceAllHaveReturned) {
  ASSERT_FALSE(ZINThrPendingWork::IsPending());
  constexpr int kWorks = 3;
  Latch latch;
  std::atomic<int> returned{0};
  std::mutex idsMutex;
  std::vector<std::thread::id> ids;
  for (int i = 0; i < kWorks; ++i) {
    ZINThrPendingWork::Start("QRVSysTestPendingWork", [&] {
      {
        std::lock_guard<std::mutex> lock(idsMutex);
        ids.push_back(std::this_thread::get_id());
      }
      latch.Wait();
      ++returned;
    });
  }
  // All of them at the latch at once: none waits for another.
  ASSERT_TRUE(latch.WaitForWaiting(kWorks));
  EXPECT_TRUE(ZINThrPendingWork::IsPending());
  EXPECT_EQ(returned.load(), 0);
  {
    std::lock_guard<std::mutex> lock(idsMutex);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kWorks));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_NE(ids[i], std::this_thread::get_id());
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_NE(ids[i], ids[j]);
      }
    }
  }

  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    ZINThrPendingWork::WaitAll();
    waited.store(true);
  });
  // Still held: the wait goes on.
  std::this_thread::yield();
  EXPECT_FALSE(waited.load());
  latch.Open();
  waiter.join();
  EXPECT_EQ(returned.load(), kWorks);
  EXPECT_FALSE(ZINThrPendingWork::IsPending());
  ZINThrPendingWork::WaitAll();  // at once with nothing left
}

}  // namespace
