#include "BackgroundTask.h"

#include <utility>

#include "ZINFramework/ZINCommand.h"
#include "ZINFramework/ZINThrMessageQueue.h"

namespace {

constexpr int kThreadPriority = -1;
constexpr int kThreadStackSize = 0;
constexpr int kThreadFlags = 0;

std::atomic<BackgroundProgressHook> progressHook{nullptr};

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
    queue_ = ZINThrMessageQueue::GetMainThreadMessageQueue();
    auto* mainQueue = dynamic_cast<ZINMainThreadMessageQueue*>(queue_);
    if (mainQueue == nullptr) {
      return false;
    }
    mainQueue->Activate();
    mainQueue->SetDestinationCommand(this);
    AddAnalyseNotificationCB(this, ZINMsgQSingleMsgNotif::ClassName(),
                             &BackgroundTaskRelay::OnMessage, nullptr);
    return true;
  }

  // Any thread.
  void Post(BackgroundTaskMessage::Kind kind, std::int32_t result) {
    queue_->Post(ZINThrMessage_var(new BackgroundTaskMessage(kind, result)));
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
  ZINThrMessageQueue* queue_ = nullptr;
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

StopRequest BackgroundTask::ReportProgress(std::uint64_t done, std::uint64_t total) {
  done_.store(done);
  total_.store(total);
  if (!progressPending_.exchange(true)) {
    relay_->Post(BackgroundTaskMessage::Kind::kProgress, 0);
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
  // Cleared before reading, so figures stored after the read bring a message of their own.
  progressPending_.store(false);
  if (running_ && progressed_) {
    progressed_(done_.load(), total_.load());
  }
}

void BackgroundTask::DeliverEnd(std::int32_t result) {
  // The worker has nothing left to do but return: the work is over when the interface thread
  // goes on.
  thread_->Join();
  running_ = false;
  if (finished_) {
    finished_(result);
  }
}
