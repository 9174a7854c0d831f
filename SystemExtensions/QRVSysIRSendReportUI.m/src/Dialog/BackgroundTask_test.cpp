// SPDX-License-Identifier: MIT
// Work on a worker and its progress on the interface thread: the figures of a worker that reports
// faster than they can be shown are paced, the latest always shown, and before the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "BackgroundTask.h"
#include "DialogTestFixture.h"
#include "ZINFramework/ZINScripting.h"

namespace {

using Figures = std::pair<std::uint64_t, std::uint64_t>;
using Clock = std::chrono::steady_clock;

// The pacing clock of these tests: still, unless a test moves it.
std::atomic<Clock::rep> fakeNow{0};
Clock::time_point FakeClock() {
  return Clock::time_point(Clock::duration(fakeNow.load()));
}

class BackgroundTaskTest : public testing::Test {
 protected:
  void SetUp() override {
    fakeNow.store(Clock::duration(std::chrono::hours(1)).count());
    SetBackgroundClock(&FakeClock);
  }
  void TearDown() override { SetBackgroundClock(nullptr); }

  // Worker: returns once the interface thread has run everything handed to it so far, progress
  // already on its way included (the queue keeps the order of what it is given).
  static void WaitForTheInterfaceThread() {
    const auto reached = std::make_shared<std::atomic<bool>>(false);
    ZINScript::Post(0, [reached] { reached->store(true); });
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!reached->load() && Clock::now() < giveUp) {
      std::this_thread::yield();
    }
  }

  // Runs `work` on a task and the interface thread's loop until the task has ended; the figures
  // shown, in order, and how many were shown before the end.
  void Run(BackgroundTask::Work work) {
    BackgroundTask task(
        "BackgroundTaskTest", std::move(work),
        [this](std::uint64_t done, std::uint64_t total) { shown_.emplace_back(done, total); },
        [this](std::int32_t) {
          shownBeforeEnd_ = shown_.size();
          ended_ = true;
        });
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(ZINScript::RunUntil([this] { return ended_; }, kEventWaitMs));
  }

  std::vector<Figures> shown_;
  std::size_t shownBeforeEnd_ = 0;
  bool ended_ = false;
};

constexpr std::uint64_t kReports = 100;

// A burst's figures as they must be shown: the first at once and the latest last, rising, and
// paced. The clock of the pacing stands still, but the wait for the held-back figures is real
// time: a worker slowed down (a sanitizer, a loaded machine) may see one more showing in between,
// never one per report.
void ExpectPacedBurst(const std::vector<Figures>& shown) {
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), (Figures{1, kReports}));
  EXPECT_EQ(shown.back(), (Figures{kReports, kReports}));
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_LT(shown[i - 1].first, shown[i].first) << "figures shown twice or backwards";
  }
  EXPECT_LE(shown.size(), kReports / 4) << "figures not paced";
}

// A burst while the clock stands still: the first figures at once, then the latest once the
// interval has passed, while the work still runs.
TEST_F(BackgroundTaskTest, aBurstOfReportsIsPacedEndingWithTheLatest) {
  std::atomic<bool> latestShown{false};
  Run([&](BackgroundTask& task) {
    for (std::uint64_t i = 1; i <= kReports; ++i) {
      task.ReportProgress(i, kReports);
      WaitForTheInterfaceThread();
    }
    // The latest figures come without another report.
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!latestShown.load() && Clock::now() < giveUp) {
      ZINScript::Post(0, [&] {
        latestShown.store(!shown_.empty() && shown_.back() == Figures{kReports, kReports});
      });
      WaitForTheInterfaceThread();
    }
    return 0;
  });
  EXPECT_TRUE(latestShown.load()) << "the latest figures wait for no further report";
  ExpectPacedBurst(shown_);
}

// The work ends right after its burst: the figures held back are shown before the end.
TEST_F(BackgroundTaskTest, figuresHeldBackAreShownBeforeTheEnd) {
  Run([](BackgroundTask& task) {
    for (std::uint64_t i = 1; i <= kReports; ++i) {
      task.ReportProgress(i, kReports);
      WaitForTheInterfaceThread();
    }
    return 0;
  });
  ExpectPacedBurst(shown_);
  EXPECT_EQ(shownBeforeEnd_, shown_.size()) << "nothing after the end";
}

// Reports further apart than the interval are each shown as they come.
TEST_F(BackgroundTaskTest, reportsFurtherApartThanTheIntervalAreEachShown) {
  constexpr std::uint64_t kSpaced = 10;
  Run([](BackgroundTask& task) {
    for (std::uint64_t i = 1; i <= kSpaced; ++i) {
      fakeNow.fetch_add(Clock::duration(kProgressInterval + std::chrono::milliseconds(10)).count());
      task.ReportProgress(i, kSpaced);
      WaitForTheInterfaceThread();
    }
    return 0;
  });
  std::vector<Figures> expected;
  for (std::uint64_t i = 1; i <= kSpaced; ++i) {
    expected.emplace_back(i, kSpaced);
  }
  EXPECT_EQ(shown_, expected);
}

}  // namespace
