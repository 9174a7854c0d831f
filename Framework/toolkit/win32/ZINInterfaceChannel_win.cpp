#include "channel/ZINInterfaceChannel.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "ZINDialogPrivate.h"
#include "channel/ZINChannelSlot.h"
#include "channel/ZINTaskQueue.h"

namespace {

constexpr UINT kDrainMessage = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;
constexpr wchar_t kChannelClass[] = L"ZINInterfaceChannel";

struct Channel {
  HWND window = nullptr;
  ZINTaskQueue tasks;
  // Raised when a wake is on its way, so that a burst of tasks posts one message, never enough to
  // fill the thread's message queue.
  std::atomic<bool> wakePending{false};
};

ZINChannelSlot<Channel> theChannel;
std::atomic<DWORD> interfaceThread{0};

// The timers, interface thread only. Keyed by due time, then by the order of adding.
std::map<std::pair<ZINToolkit::Clock::time_point, std::uint64_t>, std::function<void()>>& Timers() {
  static std::map<std::pair<ZINToolkit::Clock::time_point, std::uint64_t>, std::function<void()>>
      timers;
  return timers;
}
std::uint64_t nextTimerSequence = 0;

void Drain(const std::shared_ptr<Channel>& channel) {
  // Cleared first: a task handed over from now on wakes the loop again, also a nested loop that a
  // task below runs.
  channel->wakePending.store(false);
  channel->tasks.RunAll();
}

// The backstop for the timers while a loop that is not the toolkit's runs (a window being moved,
// a system menu): a system timer set for the next due time.
void ArmSystemTimer() {
  const HWND window = ZINToolkit::ChannelWindow();
  if (window == nullptr) {
    return;
  }
  const ZINToolkit::Clock::time_point due = ZINToolkit::NextTimerDue();
  if (due == ZINToolkit::Clock::time_point::max()) {
    KillTimer(window, kTimerId);
    return;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - ZINToolkit::Clock::now());
  const UINT ms = static_cast<UINT>(std::max<long long>(left.count(), USER_TIMER_MINIMUM));
  SetTimer(window, kTimerId, ms, nullptr);
}

LRESULT CALLBACK ChannelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kDrainMessage) {
    const std::shared_ptr<Channel> channel = theChannel.Get();
    if (channel && channel->window == window) {
      Drain(channel);
    }
    return 0;
  }
  if (message == WM_TIMER && wParam == kTimerId) {
    ZINToolkit::RunDueTimers();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterChannelClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ChannelProc;
    windowClass.hInstance = ZINToolkit::ThisModule();
    windowClass.lpszClassName = kChannelClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

namespace ZINToolkit {

void MarkInterfaceThread(bool exists) {
  interfaceThread.store(exists ? GetCurrentThreadId() : 0);
}

bool ApplicationExists() {
  return interfaceThread.load() != 0;
}

bool OnInterfaceThread() {
  const DWORD thread = interfaceThread.load();
  return thread == 0 || thread == GetCurrentThreadId();
}

void OpenInterfaceChannel() {
  theChannel.OpenWith([]() -> std::shared_ptr<Channel> {
    if (!ApplicationExists() || !RegisterChannelClass()) {
      return nullptr;
    }
    auto channel = std::make_shared<Channel>();
    channel->window = CreateWindowExW(0, kChannelClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      ThisModule(), nullptr);
    if (channel->window == nullptr) {
      return nullptr;
    }
    return channel;
  });
}

void CloseInterfaceChannel() {
  const std::shared_ptr<Channel> channel = theChannel.Take();
  if (!channel) {
    return;
  }
  // The window and the tasks still queued go here, on the interface thread.
  DestroyWindow(channel->window);
  channel->tasks.DropAll();
  Timers().clear();
}

bool RunOnInterfaceThread(std::function<void()> task) {
  const std::shared_ptr<Channel> channel = theChannel.Get();
  if (!channel || !task) {
    return false;
  }
  channel->tasks.Push(std::move(task));
  if (!channel->wakePending.exchange(true)) {
    PostMessageW(channel->window, kDrainMessage, 0, 0);
  }
  return true;
}

bool RunOnInterfaceThreadAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!ApplicationExists() || !task) {
    return false;
  }
  // Due from the moment of the call, on whichever thread it is made.
  const Clock::time_point due = Clock::now() + std::max(delay, std::chrono::milliseconds(0));
  if (OnInterfaceThread()) {
    OpenInterfaceChannel();
    AddTimer(due, std::move(task));
    return true;
  }
  return RunOnInterfaceThread(
      [due, task = std::move(task)]() mutable { AddTimer(due, std::move(task)); });
}

HWND ChannelWindow() {
  const std::shared_ptr<Channel> channel = theChannel.Get();
  return channel ? channel->window : nullptr;
}

void AddTimer(Clock::time_point due, std::function<void()> action) {
  Timers().emplace(std::make_pair(due, ++nextTimerSequence), std::move(action));
  ArmSystemTimer();
}

void RunDueTimers() {
  for (;;) {
    auto& timers = Timers();
    if (timers.empty() || timers.begin()->first.first > Clock::now()) {
      break;
    }
    // Taken out before it runs: the action may run a loop of its own, which runs the next ones.
    std::function<void()> action = std::move(timers.begin()->second);
    timers.erase(timers.begin());
    action();
  }
  ArmSystemTimer();
}

Clock::time_point NextTimerDue() {
  const auto& timers = Timers();
  return timers.empty() ? Clock::time_point::max() : timers.begin()->first.first;
}

}  // namespace ZINToolkit
