#include "channel/ZINInterfaceChannel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "ZINDialogPrivate.h"
#include "channel/ZINChannelSlot.h"
#include "channel/ZINTaskQueue.h"

namespace {

struct Channel {
  int wakeFd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  ZINTaskQueue tasks;

  ~Channel() {
    notifier.reset();
    if (wakeFd >= 0) {
      close(wakeFd);
    }
  }
};

ZINChannelSlot<Channel> theChannel;

void Drain(const std::shared_ptr<Channel>& channel) {
  std::uint64_t wakes = 0;
  // Non-blocking: resets the counter; a task handed over from now on wakes the loop again, also
  // a nested loop that a task below runs.
  (void)read(channel->wakeFd, &wakes, sizeof wakes);
  channel->tasks.RunAll();
}

}  // namespace

namespace ZINToolkit {

bool ApplicationExists() {
  return QCoreApplication::instance() != nullptr;
}

void OpenInterfaceChannel() {
  theChannel.OpenWith([]() -> std::shared_ptr<Channel> {
    if (QCoreApplication::instance() == nullptr) {
      return nullptr;
    }
    auto channel = std::make_shared<Channel>();
    channel->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (channel->wakeFd < 0) {
      return nullptr;
    }
    channel->notifier = std::make_unique<QSocketNotifier>(channel->wakeFd, QSocketNotifier::Read);
    QObject::connect(channel->notifier.get(), &QSocketNotifier::activated, channel->notifier.get(),
                     [weak = std::weak_ptr<Channel>(channel)] {
                       if (const std::shared_ptr<Channel> alive = weak.lock()) {
                         Drain(alive);
                       }
                     });
    return channel;
  });
}

void CloseInterfaceChannel() {
  const std::shared_ptr<Channel> channel = theChannel.Take();
  if (!channel) {
    return;
  }
  // The notifier and the tasks still queued go here, on the interface thread, whoever drops the
  // last reference to the channel.
  channel->notifier.reset();
  channel->tasks.DropAll();
}

bool RunOnInterfaceThread(std::function<void()> task) {
  const std::shared_ptr<Channel> channel = theChannel.Get();
  if (!channel || !task) {
    return false;
  }
  channel->tasks.Push(std::move(task));
  const std::uint64_t one = 1;
  (void)write(channel->wakeFd, &one, sizeof one);
  return true;
}

bool RunOnInterfaceThreadAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || !task) {
    return false;
  }
  // Due from the moment of the call, on whichever thread it is made.
  const auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::milliseconds(0));
  auto start = [due, application, task = std::move(task)] {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    // Precise: Qt makes longer single shots coarse, and a coarse timer may come 5 % early or late.
    QTimer::singleShot(static_cast<int>(std::max<std::int64_t>(left.count(), 0)), Qt::PreciseTimer,
                       application, task);
  };
  if (OnInterfaceThread()) {
    OpenInterfaceChannel();
    start();
    return true;
  }
  return RunOnInterfaceThread(std::move(start));
}

}  // namespace ZINToolkit
