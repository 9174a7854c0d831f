// SPDX-License-Identifier: MIT
// Long work of the dialog (a send, an extraction, an analysis) on a thread of its own, so that the
// interface thread keeps painting and handling input. The work's progress and its end come back to
// the interface thread as queued messages, in the order the work gave them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "ZINFramework/ZINThreads.h"

class BackgroundTaskRelay;

// What the interface thread asks of running work.
enum class StopRequest : int {
  kNone = 0,
  kDrop = 1,  // stop and drop the attempt
  kKeep = 2,  // stop and keep the report for a later attempt
};

// Tests: called on the worker after each progress report is on its way and before the stop request
// is read, so that a test can hold the work at a known point. None by default.
using BackgroundProgressHook = void (*)(std::uint64_t done, std::uint64_t total);
void SetBackgroundProgressHook(BackgroundProgressHook hook);

// The clock that paces the progress shown; steady_clock by default. Tests set one of their own
// (null: the default again). Any thread.
using BackgroundClock = std::chrono::steady_clock::time_point (*)();
void SetBackgroundClock(BackgroundClock clock);
// Progress is shown at most once in this long; the latest figures are the ones shown.
inline constexpr std::chrono::milliseconds kProgressInterval{50};

// Made, started, asked to stop and deleted on the interface thread; the work runs on the worker.
class BackgroundTask {
 public:
  // Worker thread. Its result reaches `Finished`.
  using Work = std::function<std::int32_t(BackgroundTask& task)>;
  // Interface thread, in order; `Finished` once, last.
  using Progressed = std::function<void(std::uint64_t done, std::uint64_t total)>;
  using Finished = std::function<void(std::int32_t result)>;

  BackgroundTask(const char* threadName, Work work, Progressed progressed, Finished finished);
  // Asks the work to stop (keeping what it can), waits for it and drops whatever is still on its
  // way. Never from inside one of the task's own callbacks.
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Starts the work. False when no thread or no queue to the interface thread could be had:
  // then nothing runs and nothing will be delivered.
  bool Start();
  // Started and its end not yet delivered.
  bool Running() const { return running_; }

  // Any thread. The first request that is not kNone holds.
  void RequestStop(StopRequest request);
  StopRequest StopRequested() const { return static_cast<StopRequest>(stop_.load()); }

  // Worker thread: hands the latest figures to the interface thread and gives the stop request.
  // At most one report is on its way at a time (a newer one replaces its figures), and it is shown
  // no sooner than kProgressInterval after the one before: a worker that reports after every
  // block would otherwise keep the interface thread busy showing figures. The latest figures are
  // always shown, at the latest just before the end.
  StopRequest ReportProgress(std::uint64_t done, std::uint64_t total);

 private:
  friend class BackgroundTaskRelay;
  static int ThreadMain(void* argument);
  void DeliverProgress();
  void DeliverEnd(std::int32_t result);

  Work work_;
  Progressed progressed_;
  Finished finished_;
  std::unique_ptr<ZINThreads> thread_;
  BackgroundTaskRelay* relay_ = nullptr;  // owned; framework allocation
  bool running_ = false;
  std::atomic<int> stop_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> progressPending_{false};
  // When figures were last shown, in BackgroundClock ticks; kNeverShown before the first.
  static constexpr std::chrono::steady_clock::rep kNeverShown =
      std::numeric_limits<std::chrono::steady_clock::rep>::min();
  std::atomic<std::chrono::steady_clock::rep> shownAt_{kNeverShown};
};
