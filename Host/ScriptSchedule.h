// SPDX-License-Identifier: MIT
// The host's scripted steps (acts, dumps, screenshots) run at their times on the interface thread.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

class ScriptSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // A step `atMs` after the origin; `position` orders steps due at the same time.
  void Add(int atMs, int position, std::function<void()> step);
  // Starts the steps, counting from `origin`. Call once, on the interface thread, after every Add.
  void Start(Clock::time_point origin);

 private:
  struct Step {
    int atMs;
    int position;
    std::function<void()> run;
  };
  // One precise timer for the next step only, so that order never depends on how timers that are
  // due together are picked.
  void Arm();
  void Fire();

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  Clock::time_point origin_;
};
