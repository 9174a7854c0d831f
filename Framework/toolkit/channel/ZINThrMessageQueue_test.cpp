// SPDX-License-Identifier: MIT
// The main-thread queue: a real thread posting real messages, one notification per message on
// the interface thread, nothing after deactivation or deletion.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ToolkitEvents.h"
#include "ToolkitTestFixture.h"
#include "ZINFramework/ZINThrMessageQueue.h"

namespace {

// A message that counts its own destruction, to see that every message is freed.
class CountedMessage : public ZINThrMessage {
 public:
  explicit CountedMessage(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~CountedMessage() override { ++*destroyed_; }

 private:
  std::atomic<int>* destroyed_;
};

class ToolkitQueueTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    dialog_ = new RecordingDialog(kDialog, &destructions_);
    dialog_->AddAnalyseNotificationCB(nullptr, ZINMsgQSingleMsgNotif::ClassName(),
                                      &RecordingDialog::OnFirst, nullptr);
    queue_.reset(ZINThrMessageQueue::GetMainThreadMessageQueue());
    ASSERT_NE(queue_, nullptr);
    main_ = dynamic_cast<ZINMainThreadMessageQueue*>(queue_.get());
    ASSERT_NE(main_, nullptr);
  }
  void TearDown() override {
    queue_.reset();
    if (destructions_ == 0) {
      delete dialog_;
    }
    ToolkitTest::TearDown();
  }

  // Posts `count` counted messages from a real thread; gives the results of Post.
  std::vector<int> PostFromThread(int count) {
    std::vector<int> results;
    std::thread poster([&] {
      for (int i = 0; i < count; ++i) {
        auto* message = new CountedMessage(&freed_);
        {
          std::lock_guard<std::mutex> lock(postedMutex_);
          posted_.push_back(message);
        }
        results.push_back(queue_->Post(ZINThrMessage_var(message)));
      }
    });
    poster.join();
    return results;
  }

  void Connect() {
    ASSERT_EQ(main_->Activate(), 0);
    ASSERT_EQ(main_->SetDestinationCommand(dialog_), 0);
  }

  int destructions_ = 0;
  RecordingDialog* dialog_ = nullptr;
  std::unique_ptr<ZINThrMessageQueue> queue_;
  ZINMainThreadMessageQueue* main_ = nullptr;
  std::atomic<int> freed_{0};
  std::mutex postedMutex_;
  std::vector<ZINThrMessage*> posted_;
};

TEST_F(ToolkitQueueTest, eachMessageFromAThreadBecomesOneNotificationOnTheInterfaceThread) {
  constexpr int kMessages = 50;
  Connect();
  std::vector<ZINThrMessage*> received;
  std::vector<bool> onInterfaceThread;
  const std::thread::id interfaceThread = std::this_thread::get_id();  // the test runs on it
  dialog_->whileHandling = [&](const HandlerCall& call) {
    auto* single = static_cast<ZINMsgQSingleMsgNotif*>(call.notification);
    received.push_back(single->GetMessage().get());
    onInterfaceThread.push_back(std::this_thread::get_id() == interfaceThread);
    EXPECT_STREQ(call.notification->GetClassName(), "ZINMsgQSingleMsgNotif");
    EXPECT_EQ(call.sender, dialog_) << "the destination sends it";
  };
  const std::vector<int> results = PostFromThread(kMessages);
  EXPECT_EQ(results, std::vector<int>(kMessages, 0));
  ASSERT_TRUE(ZINScript::RunUntil([&] { return freed_.load() == kMessages; }, kEventWaitMs));
  ZINScript::RunFor(20);
  EXPECT_EQ(received, posted_) << "one notification per message, in posting order";
  EXPECT_EQ(onInterfaceThread, std::vector<bool>(kMessages, true));
  EXPECT_STREQ(ZINMsgQSingleMsgNotif::ClassName(), "ZINMsgQSingleMsgNotif");
}

TEST_F(ToolkitQueueTest, postingNeedsAnActiveQueueWithADestinationAndAMessage) {
  EXPECT_EQ(PostFromThread(1), std::vector<int>{-1}) << "not active";
  ASSERT_EQ(main_->Activate(), 0);
  EXPECT_EQ(PostFromThread(1), std::vector<int>{-1}) << "no destination";
  EXPECT_EQ(main_->SetDestinationCommand(nullptr), -1);
  ASSERT_EQ(main_->SetDestinationCommand(dialog_), 0);
  EXPECT_EQ(queue_->Post(ZINThrMessage_var()), -1) << "empty handle";
  ZINScript::RunFor(20);
  EXPECT_TRUE(dialog_->calls.empty());
  EXPECT_EQ(freed_.load(), 2) << "refused messages are freed";
}

// What stops delivery of the messages already on their way.
struct StopCase {
  const char* name;
  void (*stop)(ToolkitQueueTest*, std::unique_ptr<ZINThrMessageQueue>&, RecordingDialog*&);
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolkitQueueStopTest : public ToolkitQueueTest, public testing::WithParamInterface<StopCase> {
 public:
  static void Deactivate(ToolkitQueueTest*, std::unique_ptr<ZINThrMessageQueue>& queue,
                         RecordingDialog*&) {
    queue->Deactivate();
  }
  static void DeleteQueue(ToolkitQueueTest*, std::unique_ptr<ZINThrMessageQueue>& queue,
                          RecordingDialog*&) {
    queue.reset();
  }
  static void DeleteDestination(ToolkitQueueTest*, std::unique_ptr<ZINThrMessageQueue>&,
                                RecordingDialog*& dialog) {
    delete dialog;
  }
};

TEST_P(ToolkitQueueStopTest, nothingOnItsWayIsDeliveredAfterwards) {
  constexpr int kMessages = 10;
  Connect();
  EXPECT_EQ(PostFromThread(kMessages), std::vector<int>(kMessages, 0));
  GetParam().stop(this, queue_, dialog_);
  ASSERT_TRUE(ZINScript::RunUntil([&] { return freed_.load() == kMessages; }, kEventWaitMs))
      << "every message is freed all the same";
  ZINScript::RunFor(20);
  if (destructions_ == 0) {
    EXPECT_TRUE(dialog_->calls.empty());
  }
  if (queue_) {
    EXPECT_EQ(PostFromThread(1), std::vector<int>{-1}) << "and nothing new is taken";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ToolkitQueueStopTest,
    testing::Values(StopCase{"deactivate", &ToolkitQueueStopTest::Deactivate},
                    StopCase{"delete_queue", &ToolkitQueueStopTest::DeleteQueue},
                    StopCase{"delete_destination", &ToolkitQueueStopTest::DeleteDestination}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST_F(ToolkitQueueTest, aMessageHandlerRunningANestedLoopStillReceivesTheNextMessages) {
  Connect();
  int depth = 0;
  int deepest = 0;
  dialog_->whileHandling = [&](const HandlerCall&) {
    ++depth;
    deepest = std::max(deepest, depth);
    if (dialog_->calls.size() == 1) {
      // Inside the first message's handler: a thread posts two more, and this loop gets them.
      std::thread poster([&] {
        queue_->Post(ZINThrMessage_var(new CountedMessage(&freed_)));
        queue_->Post(ZINThrMessage_var(new CountedMessage(&freed_)));
      });
      poster.join();
      ZINScript::RunUntil([&] { return dialog_->calls.size() == 3; }, kEventWaitMs);
    }
    --depth;
  };
  PostFromThread(1);
  ASSERT_TRUE(ZINScript::RunUntil([&] { return freed_.load() == 3; }, kEventWaitMs));
  EXPECT_EQ(dialog_->calls.size(), 3u);
  EXPECT_EQ(deepest, 2) << "delivered inside the first handler's loop";
}

TEST_F(ToolkitQueueTest, reactivationDoesNotBringBackWhatWasPostedBefore) {
  Connect();
  PostFromThread(3);
  main_->Deactivate();
  main_->Activate();
  PostFromThread(2);
  ASSERT_TRUE(ZINScript::RunUntil([&] { return freed_.load() == 5; }, kEventWaitMs));
  EXPECT_EQ(dialog_->calls.size(), 2u);
}

// A message posted with a delay comes no earlier than the delay after the posting, from a thread
// as from the interface thread, and a deactivation stops it as it stops the others.
TEST_F(ToolkitQueueTest, aDelayedMessageComesNoEarlierThanItsDelayAndCanBeStopped) {
  constexpr int kDelayMs = 60;
  Connect();
  for (const bool fromThread : {true, false}) {
    SCOPED_TRACE(fromThread ? "from a thread" : "from the interface thread");
    dialog_->calls.clear();
    const auto posted = std::chrono::steady_clock::now();
    int result = -1;
    const auto post = [&] {
      result = main_->PostAfter(ZINThrMessage_var(new CountedMessage(&freed_)), kDelayMs);
    };
    if (fromThread) {
      std::thread(post).join();
    } else {
      post();
    }
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(ZINScript::RunUntil([&] { return dialog_->calls.size() == 1; }, kEventWaitMs));
    EXPECT_GE(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(kDelayMs));
  }
  const int freed = freed_.load();
  EXPECT_EQ(main_->PostAfter(ZINThrMessage_var(new CountedMessage(&freed_)), kDelayMs), 0);
  main_->Deactivate();
  ASSERT_TRUE(ZINScript::RunUntil([&] { return freed_.load() == freed + 1; }, kEventWaitMs));
  ZINScript::RunFor(20);
  EXPECT_EQ(dialog_->calls.size(), 1u) << "nothing after the deactivation";
}

TEST(ToolkitQueueFactoryTest, givesANewMainThreadQueueEachTime) {
  std::unique_ptr<ZINThrMessageQueue> a(ZINThrMessageQueue::GetMainThreadMessageQueue());
  std::unique_ptr<ZINThrMessageQueue> b(ZINThrMessageQueue::GetMainThreadMessageQueue());
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(dynamic_cast<ZINMainThreadMessageQueue*>(a.get()), nullptr);
}

}  // namespace
