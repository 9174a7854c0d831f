#include "ZINFramework/ZINThrMessageQueue.h"

#include "ZINInterfaceChannel.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

ZINThrMessage::ZINThrMessage() = default;

ZINThrMessage::~ZINThrMessage() = default;

ZINMsgQSingleMsgNotif::ZINMsgQSingleMsgNotif(ZINThrMessage_var message)
    : ZINNotification(ClassName()), message_(std::move(message)) {}

ZINMsgQSingleMsgNotif::~ZINMsgQSingleMsgNotif() = default;

const char* ZINMsgQSingleMsgNotif::ClassName() {
  return "ZINMsgQSingleMsgNotif";
}

// What a queue and the messages on their way share. Messages hold it weakly, so a deleted queue
// simply leaves them nothing to deliver to.
class ZINMessageQueueState {
 public:
  std::mutex mutex;
  bool active = false;
  // Raised by every deactivation: what was posted before it is never delivered.
  std::uint64_t generation = 0;
  ZINCommand* destination = nullptr;
  std::weak_ptr<void> destinationLife;
};

namespace {

void Deliver(const std::weak_ptr<ZINMessageQueueState>& weakState, std::uint64_t generation,
             const ZINThrMessage_var& message) {
  const std::shared_ptr<ZINMessageQueueState> state = weakState.lock();
  if (!state) {
    return;
  }
  ZINCommand* destination = nullptr;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // The destination is deleted on this thread only, so it cannot go between this check and
    // the notification.
    if (!state->active || state->generation != generation || state->destinationLife.expired()) {
      return;
    }
    destination = state->destination;
  }
  ZINMsgQSingleMsgNotif notification(message);
  destination->SendNotification(&notification);
}

}  // namespace

ZINThrMessageQueue* ZINThrMessageQueue::GetMainThreadMessageQueue() {
  if (!ZINToolkit::ApplicationExists()) {
    return nullptr;
  }
  ZINToolkit::OpenInterfaceChannel();
  try {
    return new ZINMainThreadMessageQueue();
  } catch (const std::bad_alloc&) {
    return nullptr;  // the caller goes on without a timeout message
  }
}

ZINThrMessageQueue::~ZINThrMessageQueue() = default;

ZINMainThreadMessageQueue::ZINMainThreadMessageQueue()
    : state_(std::make_shared<ZINMessageQueueState>()) {}

ZINMainThreadMessageQueue::~ZINMainThreadMessageQueue() {
  Deactivate();
}

int ZINMainThreadMessageQueue::Activate() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->active = true;
  return 0;
}

int ZINMainThreadMessageQueue::Deactivate() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->active = false;
  ++state_->generation;
  return 0;
}

int ZINMainThreadMessageQueue::SetDestinationCommand(ZINCommand* destination) {
  if (destination == nullptr) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->destination = destination;
  state_->destinationLife = destination->GetLifeToken();
  return 0;
}

int ZINMainThreadMessageQueue::Post(ZINThrMessage_var message) {
  return Send(std::move(message), 0);
}

int ZINMainThreadMessageQueue::PostAfter(ZINThrMessage_var message, int delayMs) {
  return Send(std::move(message), delayMs);
}

int ZINMainThreadMessageQueue::Send(ZINThrMessage_var message, int delayMs) {
  if (!message) {
    return -1;
  }
  const bool application = ZINToolkit::ApplicationExists();
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->active || state_->destination == nullptr || state_->destinationLife.expired() ||
        !application) {
      return -1;
    }
    generation = state_->generation;
  }
  auto deliver = [weakState = std::weak_ptr<ZINMessageQueueState>(state_), generation,
                  message = std::move(message)] { Deliver(weakState, generation, message); };
  // Every loop of the interface thread, nested ones included, delivers it; those without a delay
  // in the order of posting.
  const bool queued = delayMs > 0 ? ZINToolkit::RunOnInterfaceThreadAfter(
                                        std::chrono::milliseconds(delayMs), std::move(deliver))
                                  : ZINToolkit::RunOnInterfaceThread(std::move(deliver));
  return queued ? 0 : -1;
}
