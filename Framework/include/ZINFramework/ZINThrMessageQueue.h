// SPDX-License-Identifier: MIT
// Messages to the interface thread. A ZINMainThreadMessageQueue, once activated and given its
// destination command, turns every message posted from any thread into one ZINMsgQSingleMsgNotif
// notification that the destination sends on the interface thread. Deactivation, deleting the queue
// and deleting the destination each stop delivery of what is still on the way.
#pragma once

#include <memory>

#include "ZINFramework/ZINCommand.h"
#include "ZINFramework/ZINExport.h"

class ZINFW_EXPORT ZINThrMessage {
 public:
  ZINThrMessage();
  virtual ~ZINThrMessage();
};

// An owning, copyable handle to a message; the message goes with its last handle.
class ZINFW_EXPORT ZINThrMessage_var {
 public:
  ZINThrMessage_var() = default;
  explicit ZINThrMessage_var(ZINThrMessage* message) : message_(message) {}

  ZINThrMessage* get() const { return message_.get(); }
  explicit operator bool() const { return message_ != nullptr; }

 private:
  std::shared_ptr<ZINThrMessage> message_;
};

class ZINFW_EXPORT ZINMsgQSingleMsgNotif : public ZINNotification {
 public:
  explicit ZINMsgQSingleMsgNotif(ZINThrMessage_var message);
  ~ZINMsgQSingleMsgNotif() override;

  static const char* ClassName();
  const ZINThrMessage_var& GetMessage() const { return message_; }

 private:
  ZINThrMessage_var message_;
};

class ZINMessageQueueState;

class ZINFW_EXPORT ZINThrMessageQueue {
 public:
  // A new queue to the interface thread, owned by the caller, or null without an application.
  static ZINThrMessageQueue* GetMainThreadMessageQueue();

  virtual ~ZINThrMessageQueue();

  // Interface thread. Give 0.
  virtual int Activate() = 0;
  virtual int Deactivate() = 0;
  // Any thread. Gives 0 when the message is on its way, -1 when the queue is not active or has no
  // destination, or the handle is empty.
  virtual int Post(ZINThrMessage_var message) = 0;
};

class ZINFW_EXPORT ZINMainThreadMessageQueue : public ZINThrMessageQueue {
 public:
  ZINMainThreadMessageQueue();
  ~ZINMainThreadMessageQueue() override;

  int Activate() override;
  int Deactivate() override;
  int Post(ZINThrMessage_var message) override;
  // Any thread. As Post, but the notification comes no earlier than `delayMs` milliseconds after
  // the call; it keeps no order with messages posted without a delay.
  int PostAfter(ZINThrMessage_var message, int delayMs);

  // Interface thread. The destination is held weakly. Gives 0, or -1 when it is null.
  int SetDestinationCommand(ZINCommand* destination);

 private:
  int Send(ZINThrMessage_var message, int delayMs);

  std::shared_ptr<ZINMessageQueueState> state_;
};
