#include "BackgroundTask.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "ZINFramework/ZINCommand.h"
#include "ZINFramework/ZINThrMessageQueue.h"

namespace {

constexpr int kThreadPriority = -1;
constexpr int kThreadStackSize = 0;
constexpr int kThreadFlags = 0;

std::atomic<BackgroundProgressHook> progressHook{nullptr};
std::atomic<BackgroundClock> progressClock{nullptr};

std::chrono::steady_clock::time_point Now() {
  const BackgroundClock clock = progressClock.load();
  return clock != nullptr ? clock() : std::chrono::steady_clock::now();
}

class BackgroundTaskMessage : public ZINThrMessage {
 public:
  enum class Kind { kProgress, kEnd };
  BackgroundTaskMessage(Kind kind, std::int32_t result) : kind(kind), result(result) {}
  const Kind kind;
  const std::int32_t result;
};

}  // namespace

// The task's own destination for its messages. The dialog takes its timeout from every queued
// message that reaches it, so the task's messages go to a command of their own, which has no
// father for them to travel up to.
class BackgroundTaskRelay : public ZINCommand {
 public:
  explicit BackgroundTaskRelay(BackgroundTask* task) : task_(task) {}
  ~BackgroundTaskRelay() override {
    if (queue_ != nullptr) {
      queue_->Deactivate();
      delete queue_;
    }
  }

  bool Open() {
    ZINThrMessageQueue* queue = ZINThrMessageQueue::GetMainThreadMessageQueue();
    queue_ = dynamic_cast<ZINMainThreadMessageQueue*>(queue);
    if (queue_ == nullptr) {
      delete queue;
      return false;
    }
    queue_->Activate();
    queue_->SetDestinationCommand(this);
    AddAnalyseNotificationCB(this, ZINMsgQSingleMsgNotif::ClassName(),
                             &BackgroundTaskRelay::OnMessage, nullptr);
    return true;
  }

  // Any thread.
  void Post(BackgroundTaskMessage::Kind kind, std::int32_t result,
            std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    ZINThrMessage_var message(new BackgroundTaskMessage(kind, result));
    if (delay.count() > 0) {
      queue_->PostAfter(std::move(message), static_cast<int>(delay.count()));
    } else {
      queue_->Post(std::move(message));
    }
  }

 private:
  void OnMessage(ZINCommand*, ZINNotification* notification, void*) {
    const auto* single = static_cast<ZINMsgQSingleMsgNotif*>(notification);
    const auto* message = dynamic_cast<const BackgroundTaskMessage*>(single->GetMessage().get());
    if (message == nullptr) {
      return;
    }
    if (message->kind == BackgroundTaskMessage::Kind::kProgress) {
      task_->DeliverProgress();
    } else {
      task_->DeliverEnd(message->result);
    }
  }

  BackgroundTask* task_;  // weak: owns this relay
  ZINMainThreadMessageQueue* queue_ = nullptr;
};

BackgroundTask::BackgroundTask(const char* threadName, Work work, Progressed progressed,
                               Finished finished)
    : work_(std::move(work)),
      progressed_(std::move(progressed)),
      finished_(std::move(finished)),
      thread_(std::make_unique<ZINThreads>(threadName, this, kThreadPriority, kThreadStackSize,
                                           kThreadFlags)) {}

BackgroundTask::~BackgroundTask() {
  RequestStop(StopRequest::kKeep);
  thread_->Join();
  delete relay_;
}

bool BackgroundTask::Start() {
  if (running_ || relay_ != nullptr) {
    return false;  // one run per task
  }
  relay_ = new BackgroundTaskRelay(this);
  if (relay_ == nullptr || !relay_->Open() ||
      thread_->SetFunction(&BackgroundTask::ThreadMain) != 0 || thread_->Run(0) != 0) {
    delete relay_;
    relay_ = nullptr;
    return false;
  }
  running_ = true;
  return true;
}

void BackgroundTask::RequestStop(StopRequest request) {
  int none = static_cast<int>(StopRequest::kNone);
  stop_.compare_exchange_strong(none, static_cast<int>(request));
}

void SetBackgroundProgressHook(BackgroundProgressHook hook) {
  progressHook.store(hook);
}

void SetBackgroundClock(BackgroundClock clock) {
  progressClock.store(clock);
}

StopRequest BackgroundTask::ReportProgress(std::uint64_t done, std::uint64_t total) {
  done_.store(done);
  total_.store(total);
  if (!progressPending_.exchange(true)) {
    // None on its way, so the last were shown already: these go once the interval has passed.
    std::chrono::milliseconds wait(0);
    const std::chrono::steady_clock::rep shown = shownAt_.load();
    if (shown != kNeverShown) {
      const std::chrono::steady_clock::time_point due =
          std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(shown)) +
          kProgressInterval;
      wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(due - Now()),
                      std::chrono::milliseconds(0));
    }
    relay_->Post(BackgroundTaskMessage::Kind::kProgress, 0, wait);
  }
  if (const BackgroundProgressHook hook = progressHook.load()) {
    hook(done, total);
  }
  return StopRequested();
}

int BackgroundTask::ThreadMain(void* argument) {
  auto* task = static_cast<BackgroundTask*>(argument);
  const std::int32_t result = task->work_(*task);
  task->relay_->Post(BackgroundTaskMessage::Kind::kEnd, result);
  return 0;
}

void BackgroundTask::DeliverProgress() {
  // Only this thread clears the flag: nothing is pending when the end showed the figures first.
  if (!progressPending_.load()) {
    return;
  }
  // The time first and the flag then, so that the next figures are paced from this showing; the
  // flag before the figures are read, so that figures stored after the read bring a message of
  // their own.
  shownAt_.store(Now().time_since_epoch().count());
  progressPending_.store(false);
  if (running_ && progressed_) {
    progressed_(done_.load(), total_.load());
  }
}

void BackgroundTask::DeliverEnd(std::int32_t result) {
  // The worker has nothing left to do but return: the work is over when the interface thread
  // goes on.
  thread_->Join();
  // Figures held back for their interval are shown before the end, never after it.
  DeliverProgress();
  running_ = false;
  if (finished_) {
    finished_(result);
  }
}
