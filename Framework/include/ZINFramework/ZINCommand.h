// SPDX-License-Identifier: MIT
// Commands and notifications. A command sends notifications (a button's activation, a window's
// close, a queued message); a notification travels from its sender up through the sender's
// parents, and every command on that way runs the callbacks registered on it that match. All of
// this happens on the interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ZINFramework/ZINBaseUnknown.h"
#include "ZINFramework/ZINExport.h"

class ZINCommand;

class ZINFW_EXPORT ZINNotification : public ZINBaseUnknown {
 public:
  // `className` must outlive the notification (the framework passes string literals).
  explicit ZINNotification(const char* className);
  ~ZINNotification() override;

  const char* GetClassName() const { return className_; }

 private:
  const char* className_;
};

class ZINFW_EXPORT ZINCommand : public ZINBaseUnknown {
 public:
  using Callback =
      std::function<void(ZINCommand* sender, ZINNotification* notification, void* data)>;

  ~ZINCommand() override;

  // Runs `callback` on this object for each `notification` sent by `sender`. Gives 0.
  template <class T>
  int AddAnalyseNotificationCB(ZINCommand* sender, ZINNotification* notification,
                               void (T::*callback)(ZINCommand*, ZINNotification*, void*),
                               void* data) {
    static_assert(std::is_base_of_v<ZINCommand, T>, "callbacks are members of a command");
    T* self = static_cast<T*>(this);
    return AddCallback(
        sender, notification, nullptr,
        [self, callback](ZINCommand* s, ZINNotification* n, void* d) {
          (self->*callback)(s, n, d);
        },
        data);
  }

  // Runs `callback` on this object for each notification of class `className` that reaches it;
  // a null `sender` matches any sender. `className` is copied. Gives 0, or -1 when it is null.
  template <class T>
  int AddAnalyseNotificationCB(ZINCommand* sender, const char* className,
                               void (T::*callback)(ZINCommand*, ZINNotification*, void*),
                               void* data) {
    static_assert(std::is_base_of_v<ZINCommand, T>, "callbacks are members of a command");
    if (className == nullptr) {
      return -1;
    }
    T* self = static_cast<T*>(this);
    return AddCallback(
        sender, nullptr, className,
        [self, callback](ZINCommand* s, ZINNotification* n, void* d) {
          (self->*callback)(s, n, d);
        },
        data);
  }

  // The command that notifications go up to after this one; null at the top.
  virtual ZINCommand* GetFatherCommand() const;

  // Sends `notification` from this command: this command and then each father in turn run their
  // matching callbacks, each once. Interface thread only. The commands on the way are busy while
  // their callbacks run (a nested event loop included), and a delayed destruction waits for that.
  void SendNotification(ZINNotification* notification);

  // True while one of this command's callbacks is running.
  bool IsAnalysing() const { return busy_ > 0; }

  // A token that lives exactly as long as this command; queues hold it weakly so that a message
  // never reaches a deleted destination.
  std::weak_ptr<void> GetLifeToken() const { return life_; }

 protected:
  ZINCommand();

  // Called when the last running callback of this command has returned.
  virtual void BecameIdle();

 private:
  struct Registration {
    ZINCommand* sender;
    ZINNotification* notification;
    std::string className;
    Callback callback;
    void* data;
  };

  int AddCallback(ZINCommand* sender, ZINNotification* notification, const char* className,
                  Callback callback, void* data);
  void Analyse(ZINCommand* sender, ZINNotification* notification);

  std::vector<Registration> registrations_;
  std::shared_ptr<int> life_;
  int busy_ = 0;
};
