// Threads and the main-thread queue: a real thread posting real messages, one notification per
// message on the interface thread, nothing after deactivation or deletion; titles set from
// another thread arrive in order.
#include <pthread.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ToolkitTestSupport.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "ZINFramework/ZINThrMessageQueue.h"
#include "ZINFramework/ZINThreads.h"

namespace {

constexpr const char* kDialog = "ToolkitTestDialog";

// --- ZINThreads ---------------------------------------------------------------------------

struct ThreadProbe {
  // ProbeMain raises this after its wait has ended, so 1 means that the function got through to
  // its end.
  std::atomic<int> runs{0};
  std::string name;
  // Starts as true, so the expectation of false holds only once ProbeMain has run and written its
  // own finding.
  bool onInterfaceThread = true;
  // Holds the function until released, so that a test can see it still running.
  std::mutex mutex;
  std::condition_variable released;
  // Guarded by mutex. With the default of true ProbeMain passes straight through; a test that
  // wants to hold it must clear this before Run.
  bool release = true;
};

// Records the thread's name and identity before it waits, and counts the run after the wait. The
// 42 it returns is what GetExitCode must give back after Join.
int ProbeMain(void* argument) {
  auto* probe = static_cast<ThreadProbe*>(argument);
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  probe->name = name;
  probe->onInterfaceThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  std::unique_lock<std::mutex> lock(probe->mutex);
  // The predicate is checked before the first wait, so a release set before this thread gets here
  // is not missed, and a spurious wakeup does not let it through.
  probe->released.wait(lock, [probe] { return probe->release; });
  ++probe->runs;
  return 42;
}

TEST(ToolkitThreadsTest, runsTheFunctionOnceOnANamedThreadAndJoinWaitsForIt) {
  ThreadProbe probe;
  ZINThreads thread("QRVSysWatchDogSendReportCountingThread", &probe, -1, 0, 0);
  // A refused Run does not use up the single run: once SetFunction has succeeded, the next Run
  // gives 0.
  EXPECT_EQ(thread.Run(0), -1) << "no function yet";
  EXPECT_EQ(thread.SetFunction(nullptr), -1);
  ASSERT_EQ(thread.SetFunction(&ProbeMain), 0);
  ASSERT_EQ(thread.Run(0), 0);
  EXPECT_EQ(thread.Run(0), -1) << "runs once";
  EXPECT_EQ(thread.SetFunction(&ProbeMain), -1) << "already started";
  // name and onInterfaceThread are plain fields written by the thread, so they may be read only
  // after this Join.
  ASSERT_EQ(thread.Join(), 0);
  EXPECT_EQ(probe.runs.load(), 1);
  EXPECT_EQ(probe.name, "QRVSysWatchDogS") << "the system keeps 15 bytes";
  EXPECT_FALSE(probe.onInterfaceThread);
  EXPECT_EQ(thread.GetExitCode(), 42);
  EXPECT_EQ(thread.Join(), 0) << "at once when joined already";
}

TEST(ToolkitThreadsTest, joinWithoutRunReturnsAtOnce) {
  ZINThreads thread("idle", nullptr, -1, 0, 0);
  EXPECT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.GetExitCode(), 0);
}

TEST(ToolkitThreadsTest, deletingARunningThreadWaitsForItsFunction) {
  ThreadProbe probe;
  probe.release = false;
  auto thread = std::make_unique<ZINThreads>("held", &probe, -1, 0, 0);
  thread->SetFunction(&ProbeMain);
  ASSERT_EQ(thread->Run(0), 0);
  // reset() below blocks the test's own thread, so the release has to come from another one. It
  // may come before or after ProbeMain starts waiting; the flag covers both orders.
  std::thread releaser([&probe] {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.release = true;
    probe.released.notify_all();
  });
  thread.reset();  // joins
  // Had the deletion not waited, the count could still be 0 here, and the thread would go on using
  // a probe that is about to leave scope.
  EXPECT_EQ(probe.runs.load(), 1);
  releaser.join();
}

// The argument is the address of a pointer, not the thread object itself, because the object does
// not exist yet when its constructor takes the argument. The result of the inner Join becomes the
// exit code.
int JoinSelf(void* argument) {
  return static_cast<ZINThreads*>(*static_cast<void**>(argument))->Join();
}

TEST(ToolkitThreadsTest, joinOnTheThreadItselfIsRefused) {
  void* self = nullptr;
  ZINThreads thread("self", &self, -1, 0, 0);
  // Must be set before Run, since JoinSelf reads it on the new thread.
  self = &thread;
  thread.SetFunction(&JoinSelf);
  ASSERT_EQ(thread.Run(0), 0);
  ASSERT_EQ(thread.Join(), 0);
  // The -1 is the refused inner Join, passed on by JoinSelf; the outer Join from the test's thread
  // succeeded with 0.
  EXPECT_EQ(thread.GetExitCode(), -1);
}

// --- the main-thread queue ----------------------------------------------------------------

// A message that counts its own destruction, to see that every message is freed.
class CountedMessage : public ZINThrMessage {
 public:
  explicit CountedMessage(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  // May run on whichever thread drops the last handle, hence the atomic counter. The counter must
  // outlive every message that points to it.
  ~CountedMessage() override { ++*destroyed_; }

 private:
  std::atomic<int>* destroyed_;
};

// Sets up a dialog with a handler and a queue that is neither active nor connected; tests call
// Connect when they need delivery. queue_ owns the queue and main_ is a second view of the same
// object, so main_ must not be used once queue_ has been reset. A test may delete the dialog
// itself, provided destructions_ shows it.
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
    // The queue goes before the dialog that may be its destination.
    queue_.reset();
    // A nonzero count means that the test has deleted the dialog already, and a second delete must
    // not follow.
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
          // The address is noted before Post, because afterwards the message may be freed at any
          // time. posted_ is for comparing addresses, not for reaching the messages.
          posted_.push_back(message);
        }
        results.push_back(queue_->Post(ZINThrMessage_var(message)));
      }
    });
    // Waiting here keeps the calling thread out of its event loop until all posts are made, and
    // makes results readable without a lock.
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
  dialog_->whileHandling = [&](const HandlerCall& call) {
    auto* single = static_cast<ZINMsgQSingleMsgNotif*>(call.notification);
    // All 50 messages are allocated before the loop delivers the first, so no address is used
    // twice and comparing pointers tells the messages apart.
    received.push_back(single->GetMessage().get());
    onInterfaceThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    EXPECT_STREQ(call.notification->GetClassName(), "ZINMsgQSingleMsgNotif");
    EXPECT_EQ(call.sender, dialog_) << "the destination sends it";
  };
  const std::vector<int> results = PostFromThread(kMessages);
  EXPECT_EQ(results, std::vector<int>(kMessages, 0));
  ASSERT_TRUE(ZINTest::RunUntil([&] { return freed_.load() == kMessages; }, 3000));
  // Leaves time for a surplus notification to arrive, which would make received longer than
  // posted_.
  ZINTest::RunFor(20);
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
  ZINTest::RunFor(20);
  EXPECT_TRUE(dialog_->calls.empty());
  // The two counted messages came from the inactive queue and from the queue without a
  // destination; the empty handle held nothing to free.
  EXPECT_EQ(freed_.load(), 2) << "refused messages are freed";
}

// What stops delivery of the messages already on their way.
struct StopCase {
  const char* name;
  // Takes the owning pointer and the dialog pointer by reference, so that a case can delete either
  // of them.
  void (*stop)(ToolkitQueueTest*, std::unique_ptr<ZINThrMessageQueue>&, RecordingDialog*&);
};

// GoogleTest calls this to print the parameter in its output; without it the struct would appear
// as raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

// The stop functions get the queue and the dialog as arguments because the fixture's protected
// members cannot be reached through a ToolkitQueueTest pointer from a derived class.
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
  // The event loop has not run since the posts, so all ten accepted messages are still on their
  // way when the stop happens.
  GetParam().stop(this, queue_, dialog_);
  ASSERT_TRUE(ZINTest::RunUntil([&] { return freed_.load() == kMessages; }, 3000))
      << "every message is freed all the same";
  ZINTest::RunFor(20);
  // After delete_destination the pointer still holds the old address, so the dialog may be looked
  // at only while destructions_ is 0.
  if (destructions_ == 0) {
    EXPECT_TRUE(dialog_->calls.empty());
  }
  // Empty after delete_queue. After delete_destination the queue is still there, but must refuse
  // the message for want of a destination.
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
  // The first call raises depth to 1 and runs a loop; the second and third arrive inside it, each
  // at depth 2, and return at once. If delivery waited for the first handler to return, the inner
  // RunUntil would time out and deepest would stay 1.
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
      ZINTest::RunUntil([&] { return dialog_->calls.size() == 3; }, 3000);
    }
    --depth;
  };
  PostFromThread(1);
  ASSERT_TRUE(ZINTest::RunUntil([&] { return freed_.load() == 3; }, 3000));
  EXPECT_EQ(dialog_->calls.size(), 3u);
  EXPECT_EQ(deepest, 2) << "delivered inside the first handler's loop";
}

TEST_F(ToolkitQueueTest, reactivationDoesNotBringBackWhatWasPostedBefore) {
  Connect();
  PostFromThread(3);
  main_->Deactivate();
  main_->Activate();
  PostFromThread(2);
  // Five freed is three from before the deactivation and two from after it. Just the last two
  // reach the dialog, and they do so without a new SetDestinationCommand, so the destination
  // outlasts the deactivation.
  ASSERT_TRUE(ZINTest::RunUntil([&] { return freed_.load() == 5; }, 3000));
  EXPECT_EQ(dialog_->calls.size(), 2u);
}

TEST(ToolkitQueueFactoryTest, givesANewMainThreadQueueEachTime) {
  std::unique_ptr<ZINThrMessageQueue> a(ZINThrMessageQueue::GetMainThreadMessageQueue());
  std::unique_ptr<ZINThrMessageQueue> b(ZINThrMessageQueue::GetMainThreadMessageQueue());
  ASSERT_NE(a, nullptr);
  // Both queues are alive at this point, so different addresses mean different objects.
  EXPECT_NE(a, b);
  EXPECT_NE(dynamic_cast<ZINMainThreadMessageQueue*>(a.get()), nullptr);
}

// --- titles from another thread -----------------------------------------------------------

class ToolkitTitleThreadTest : public ToolkitTest {};

TEST_F(ToolkitTitleThreadTest, titlesSetFromAnotherThreadArriveInOrderOnTheInterfaceThread) {
  constexpr int kTitles = 100;
  auto* dialog = new RecordingDialog(kDialog);
  auto* button = new ZINDlgPushButton(dialog, "Counting", 0);
  button->SetTitle(ZINUnicodeString("Do Not Send"));
  // Holds 101 titles in the end: the plain one set on this thread, then "Do Not Send (100)" down
  // to "Do Not Send (1)". The counter thread therefore starts at index 1.
  std::vector<std::u16string> expected{u"Do Not Send"};
  for (int i = kTitles; i > 0; --i) {
    expected.push_back(u"Do Not Send (" + ZINUtf8ToUtf16(std::to_string(i)) + u")");
  }
  std::thread counter([&] {
    for (std::size_t i = 1; i < expected.size(); ++i) {
      EXPECT_EQ(button->SetTitle(ZINUnicodeString(expected[i])), 0);
    }
  });
  counter.join();
  // Not applied on the other thread: nothing has changed before the loop runs.
  EXPECT_EQ(button->GetTitle().units(), u"Do Not Send");
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Counting")->text(), "Do Not Send");
  ASSERT_TRUE(
      ZINTest::RunUntil([&] { return Titles("Counting").size() == expected.size(); }, 3000));
  EXPECT_EQ(Titles("Counting"), expected);
  EXPECT_EQ(button->GetTitle().units(), expected.back());
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Counting")->text(),
            QString::fromStdU16String(expected.back()));
  delete dialog;
}

}  // namespace

namespace {

TEST_F(ToolkitTitleThreadTest, titlesFromAThreadLandBeforeADeletionRequestedAfterThem) {
  auto* dialog = new RecordingDialog(kDialog);
  auto* button = new ZINDlgPushButton(dialog, "Counting", 0);
  std::thread counter([&] {
    button->SetTitle(ZINUnicodeString("(01)"));
    button->SetTitle(ZINUnicodeString("plain"));
  });
  counter.join();
  // Both titles are still waiting for the event loop when the deletion is requested, so it has to
  // queue up behind them.
  dialog->RequestDelayedDestruction();
  ASSERT_TRUE(ZINTest::RunUntil([&] { return Destroyed(kDialog); }, 3000));
  EXPECT_EQ(Titles("Counting"), (std::vector<std::u16string>{u"(01)", u"plain"}));
  // Both start at 0, so the final comparison also fails when no destruction of the dialog was
  // recorded: no index is less than 0.
  std::size_t lastTitle = 0, destroyed = 0;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].kind == ZINTest::EventKind::kTitleApplied)
      lastTitle = i;
    if (events_[i].kind == ZINTest::EventKind::kDestroyed && events_[i].name == kDialog) {
      destroyed = i;
    }
  }
  EXPECT_LT(lastTitle, destroyed);
}

}  // namespace
