#include "ScriptSchedule.h"

#include <algorithm>
#include <utility>

#include "ZINFramework/ZINScripting.h"

void ScriptSchedule::Add(int atMs, int position, std::function<void()> step) {
  steps_.push_back(Step{atMs, position, std::move(step)});
}

void ScriptSchedule::Start(Clock::time_point origin) {
  origin_ = origin;
  std::stable_sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) {
    return a.atMs != b.atMs ? a.atMs < b.atMs : a.position < b.position;
  });
  next_ = 0;
  Arm();
}

void ScriptSchedule::Arm() {
  if (next_ >= steps_.size()) {
    return;
  }
  const Clock::duration left =
      origin_ + std::chrono::milliseconds(steps_[next_].atMs) - Clock::now();
  const auto delay =
      std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count());
  ZINScript::Post(static_cast<int>(delay), [this] { Fire(); });
}

void ScriptSchedule::Fire() {
  if (next_ >= steps_.size()) {
    return;
  }
  // A timer counts whole milliseconds from when it was armed; a step never runs before its time.
  if (Clock::now() < origin_ + std::chrono::milliseconds(steps_[next_].atMs)) {
    Arm();
    return;
  }
  std::function<void()> run = std::move(steps_[next_].run);
  ++next_;
  // The next step is armed first, so that it keeps its time while this one blocks in a modal loop.
  Arm();
  run();
}
