#include "ZINFramework/ZINCommand.h"

#include <cstring>
#include <utility>

ZINNotification::ZINNotification(const char* className) : className_(className) {}

ZINNotification::~ZINNotification() = default;

ZINCommand::ZINCommand() : life_(std::make_shared<int>(0)) {}

ZINCommand::~ZINCommand() = default;

ZINCommand* ZINCommand::GetFatherCommand() const {
  return nullptr;
}

void ZINCommand::BecameIdle() {}

int ZINCommand::AddCallback(ZINCommand* sender, ZINNotification* notification,
                            const char* className, Callback callback, void* data) {
  registrations_.push_back(Registration{
      sender, notification, className != nullptr ? std::string(className) : std::string(),
      std::move(callback), data});
  return 0;
}

void ZINCommand::SendNotification(ZINNotification* notification) {
  if (notification == nullptr) {
    return;
  }
  // No command on the way can be deleted meanwhile: deletions wait while any command of the
  // same branch is running a callback.
  for (ZINCommand* command = this; command != nullptr; command = command->GetFatherCommand()) {
    command->Analyse(this, notification);
  }
}

void ZINCommand::Analyse(ZINCommand* sender, ZINNotification* notification) {
  // Registrations made by a callback start with the next notification.
  const std::size_t count = registrations_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Registration& registration = registrations_[i];
    if (registration.sender != nullptr && registration.sender != sender) {
      continue;
    }
    const bool matches = registration.notification != nullptr
                             ? registration.notification == notification
                             : notification->GetClassName() != nullptr &&
                                   registration.className == notification->GetClassName();
    if (!matches) {
      continue;
    }
    // A copy: the callback may add registrations and so move the stored ones.
    const Callback callback = registration.callback;
    void* const data = registration.data;
    ++busy_;
    callback(sender, notification, data);
    if (--busy_ == 0) {
      BecameIdle();
    }
  }
}
