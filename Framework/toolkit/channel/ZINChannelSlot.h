// SPDX-License-Identifier: MIT
// Where a platform's interface channel is kept while it is open: any thread takes a reference to
// it under the slot's lock, while the interface thread opens and closes it. A reference taken
// keeps the channel whole after it was closed. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <class Channel>
class ZINChannelSlot {
 public:
  // Keeps the channel that `open` makes, unless one is open already. `open` runs under the lock,
  // so that two threads never both make one, and gives null when it cannot.
  template <class Open>
  void OpenWith(Open&& open) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!channel_) {
      channel_ = std::forward<Open>(open)();
    }
  }
  // The open channel, or null.
  std::shared_ptr<Channel> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return channel_;
  }
  // The open channel, which is closed from now on; null when none was open.
  std::shared_ptr<Channel> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(channel_);
  }

 private:
  std::mutex mutex_;  // guards channel_
  std::shared_ptr<Channel> channel_;
};
