// Delayed destruction: after the handler that asked, once, and not while a callback further up
// the stack still runs a nested loop; widgets go with their dialog; the allocator fails on demand.
#include <QDialog>
#include <QPushButton>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ToolkitTestSupport.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgNotify.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "ZINFramework/ZINThrMessageQueue.h"

namespace {

constexpr const char* kDialog = "ToolkitTestDialog";

// Holds the dialog by plain pointer because the dialog can delete itself in the middle of a test.
// The counter it was given tells whether it still exists.
class ToolkitDestructionTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    dialog_ = new RecordingDialog(kDialog, &destructions_);
    button_ = new ZINDlgPushButton(dialog_, "Button", 0);
    dialog_->AddAnalyseNotificationCB(button_, button_->GetPushBActivateNotification(),
                                      &RecordingDialog::OnFirst, nullptr);
  }
  void TearDown() override {
    // Deletes the dialog just when no destruction was counted. A second delete would hit freed
    // memory.
    if (destructions_ == 0) {
      delete dialog_;
    }
    ToolkitTest::TearDown();
  }

  // Keeps the event loop turning until the dialog is gone or the time is up, since a delayed
  // deletion needs the loop to run.
  bool WaitDestroyed() {
    return ZINTest::RunUntil([this] { return destructions_ > 0; }, 3000);
  }

  int destructions_ = 0;
  RecordingDialog* dialog_ = nullptr;
  ZINDlgPushButton* button_ = nullptr;
};

TEST_F(ToolkitDestructionTest, deletedAfterTheHandlerThatAskedOnceForTwoRequests) {
  bool usableAfterRequest = false;
  // Runs inside the button's callback, so it sees the state between the request and the handler's
  // return. The second request at the end must add nothing.
  dialog_->whileHandling = [&](const HandlerCall&) {
    dialog_->RequestDelayedDestruction();
    // Still whole: the handler goes on using the dialog and its widgets.
    usableAfterRequest = dialog_->SetTitle(ZINUnicodeString("after")) == 0 &&
                         button_->SetSensitivity(ZINDlg::kInsensitive) == 0 && destructions_ == 0 &&
                         dialog_->IsDestructionRequested();
    dialog_->RequestDelayedDestruction();
  };
  ASSERT_TRUE(ZINTest::Press("Button"));
  EXPECT_TRUE(usableAfterRequest);
  EXPECT_EQ(destructions_, 0) << "returns at once; deletion comes from the event loop";
  ASSERT_TRUE(WaitDestroyed());
  // Goes on after the first deletion, so that a second one queued by the repeated request would
  // show in the counts.
  ZINTest::RunFor(30);
  EXPECT_EQ(destructions_, 1);
  EXPECT_EQ(Count(ZINTest::EventKind::kDestructionRequested, kDialog), 1);
  EXPECT_EQ(Count(ZINTest::EventKind::kDestroyed, kDialog), 1);
  EXPECT_EQ(Count(ZINTest::EventKind::kDestroyed, "Button"), 1) << "its widgets went with it";
  EXPECT_EQ(QtDialogNamed(kDialog), nullptr) << "and so did its Qt window";
  EXPECT_EQ(ZINTest::Find(kDialog), nullptr);
}

TEST_F(ToolkitDestructionTest, aRequestOutsideAnyHandlerDeletesOnTheNextTurnOfTheLoop) {
  dialog_->RequestDelayedDestruction();
  EXPECT_EQ(destructions_, 0);
  // Until the loop turns, the dialog can still be found by its name.
  EXPECT_NE(ZINTest::Find(kDialog), nullptr);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(destructions_, 1);
}

// What runs the nested loop in the outer handler: a notice, or a plain processing loop.
enum class NestedLoop { kNotice, kProcessing };

// Runs the same test body for both kinds of nested loop and takes the deletion counter and the
// button from the base fixture.
class ToolkitNestedDestructionTest : public ToolkitDestructionTest,
                                     public testing::WithParamInterface<NestedLoop> {};

TEST_P(ToolkitNestedDestructionTest, waitsWhileACallbackUpTheStackRunsANestedLoop) {
  // The inner request comes as the queue's message from a real thread, as a timeout does.
  std::unique_ptr<ZINThrMessageQueue> queue(ZINThrMessageQueue::GetMainThreadMessageQueue());
  ASSERT_NE(queue, nullptr);
  auto* mainQueue = static_cast<ZINMainThreadMessageQueue*>(queue.get());
  mainQueue->Activate();
  mainQueue->SetDestinationCommand(dialog_);
  dialog_->AddAnalyseNotificationCB(nullptr, ZINMsgQSingleMsgNotif::ClassName(),
                                    &RecordingDialog::OnSecond, nullptr);

  bool innerRan = false;
  // Starts at -1, a value the counter cannot have, so a 0 later proves that the place that reads
  // it was reached.
  int destructionsSeenInsideLoop = -1;
  int destructionsAfterLoop = -1;
  // Serves both callbacks and tells them apart by the tag. The outer call starts a loop, the
  // queue's message is handled within it, and that inner call asks for the deletion.
  dialog_->whileHandling = [&](const HandlerCall& call) {
    if (call.tag == "second") {  // the inner handler, inside the outer one's loop
      innerRan = true;
      dialog_->RequestDelayedDestruction();
      return;
    }
    std::thread poster([&] { mainQueue->Post(ZINThrMessage_var(new ZINThrMessage())); });
    // With the poster joined, the message is already queued when the nested loop begins. It cannot
    // be handled earlier, as this handler occupies the interface thread.
    poster.join();
    if (GetParam() == NestedLoop::kNotice) {
      auto* notice = new ZINDlgNotify(dialog_, "Notice", 0x100200);
      // Posted before the blocking call and run from its loop. The 150 ms leave time for the inner
      // request and for a deletion that comes too early.
      ZINTest::Post(150, [&] {
        destructionsSeenInsideLoop = destructions_;
        ZINTest::Dismiss("Notice");
      });
      notice->DisplayBlocked(ZINUnicodeString("text"), ZINUnicodeString("title"));
      notice->RequestDelayedDestruction();
    } else {
      // Waits for the inner request first and then turns the loop for another 150 ms, in which a
      // wrongly early deletion would show.
      ZINTest::RunUntil([&] { return innerRan; }, 3000);
      ZINTest::RunFor(150);
      destructionsSeenInsideLoop = destructions_;
    }
    destructionsAfterLoop = destructions_;
    button_->SetSensitivity(ZINDlg::kSensitive);  // its widgets are still there too
  };
  ASSERT_TRUE(ZINTest::Press("Button"));
  EXPECT_TRUE(innerRan);
  EXPECT_EQ(destructionsSeenInsideLoop, 0) << "deleted under a running handler";
  EXPECT_EQ(destructionsAfterLoop, 0);
  // The outer handler has returned by now, so the held request can be carried out from the test's
  // own loop.
  ASSERT_TRUE(WaitDestroyed());
  ZINTest::RunFor(30);
  EXPECT_EQ(destructions_, 1);
  queue->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Loops, ToolkitNestedDestructionTest,
                         testing::Values(NestedLoop::kNotice, NestedLoop::kProcessing),
                         [](const testing::TestParamInfo<NestedLoop>& info) {
                           return info.param == NestedLoop::kNotice ? "notice" : "processing";
                         });

TEST_F(ToolkitDestructionTest, aWidgetAskedToGoLeavesItsDialogWhole) {
  // The button asks for its own end while its own callback runs.
  dialog_->whileHandling = [&](const HandlerCall&) { button_->RequestDelayedDestruction(); };
  ASSERT_TRUE(ZINTest::Press("Button"));
  ASSERT_TRUE(ZINTest::RunUntil([&] { return Destroyed("Button"); }, 3000));
  EXPECT_EQ(destructions_, 0);
  EXPECT_EQ(ZINTest::Find("Button"), nullptr);
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Button"), nullptr);
  // A new widget of the dialog works as before.
  auto* label = new ZINDlgLabel(dialog_, "Label", 0);
  EXPECT_EQ(label->SetGridConstraints(0, 0, 1, 1, 30), 0);
}

TEST_F(ToolkitDestructionTest, aWidgetAndItsDialogBothAskedGoOnceEach) {
  dialog_->whileHandling = [&](const HandlerCall&) {
    // The button's request comes first, and the dialog takes its widgets with it, so there are two
    // reasons to delete the button.
    button_->RequestDelayedDestruction();
    dialog_->RequestDelayedDestruction();
  };
  ASSERT_TRUE(ZINTest::Press("Button"));
  ASSERT_TRUE(WaitDestroyed());
  ZINTest::RunFor(30);
  EXPECT_EQ(Count(ZINTest::EventKind::kDestroyed, "Button"), 1);
  EXPECT_EQ(destructions_, 1);
}

TEST_F(ToolkitDestructionTest, deletingTheDialogDropsAWidgetDeletionStillOnItsWay) {
  new ZINDlgLabel(dialog_, "Label", 0);
  button_->RequestDelayedDestruction();
  // Taken after the request, which must not have deleted the button yet. The dialog, Label and
  // Button make the three that then go.
  const int live = ZINTest::LiveObjectCount();
  // A direct delete with the button's request still pending. It raises the counter to 1, so
  // TearDown leaves the dialog alone.
  delete dialog_;
  EXPECT_EQ(destructions_, 1);
  EXPECT_EQ(ZINTest::LiveObjectCount(), live - 3);
  EXPECT_EQ(Count(ZINTest::EventKind::kDestroyed, "Label"), 1);
  EXPECT_EQ(Count(ZINTest::EventKind::kDestroyed, "Button"), 1);
  ZINTest::RunFor(30);  // the queued deletion of the button must not run
  EXPECT_EQ(Count(ZINTest::EventKind::kDestroyed, "Button"), 1);
}

TEST_F(ToolkitDestructionTest, titlesStillOnTheirWayToADeletedWidgetAreDropped) {
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) {
      button_->SetTitle(ZINUnicodeString("late"));
    }
  });
  // No thread may still use the button when it is deleted. The loop has not turned since, so the
  // 20 titles are still waiting.
  other.join();
  delete dialog_;
  ZINTest::RunFor(30);
  EXPECT_TRUE(Titles("Button").empty());
}

class ToolkitAllocationTest : public ToolkitTest {};

TEST_F(ToolkitAllocationTest, theNthNextAllocationGivesNullAndRunsNoConstructor) {
  struct Case {
    const char* name;
    int failAt;
  };
  for (const Case& c : {Case{"next", 1}, Case{"third", 3}}) {
    SCOPED_TRACE(c.name);
    // A baseline to compare with, so that objects existing before the test do not matter.
    const int live = ZINTest::LiveObjectCount();
    std::vector<ZINDlgLabel*> made;
    // Counting starts with the next toolkit object. For 3 the dialog is the first, made[0] the
    // second, and made[1] the third, which fails. For 1 the dialog itself fails.
    ZINTest::FailAllocationAt(c.failAt);
    auto* dialog = new RecordingDialog("Failing");
    ASSERT_EQ(dialog == nullptr, c.failAt == 1);
    if (dialog == nullptr) {
      EXPECT_EQ(ZINTest::LiveObjectCount(), live) << "no constructor ran";
      EXPECT_EQ(QtDialogNamed("Failing"), nullptr);
      // The one failure is used up, so the same allocation now succeeds without a new setting.
      dialog = new RecordingDialog("Failing");
      ASSERT_NE(dialog, nullptr) << "only one allocation fails";
      delete dialog;
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      made.push_back(new ZINDlgLabel(dialog, "Label", 0));
    }
    EXPECT_NE(made[0], nullptr);
    EXPECT_EQ(made[1], nullptr) << "the third allocation";
    EXPECT_NE(made[2], nullptr);
    // The dialog and the two labels that were made; the failed one does not count.
    EXPECT_EQ(ZINTest::LiveObjectCount(), live + 3);
    delete dialog;
  }
  ZINTest::FailAllocationAt(0);
  // Made without a dialog that would take it along, so the test deletes it itself.
  auto* label = new ZINDlgLabel(nullptr, "Free", 0);
  EXPECT_NE(label, nullptr);
  delete label;
}

TEST_F(ToolkitAllocationTest, exactlyOneAllocationFailsAmongConcurrentOnes) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  // 4 * 500 / 2 = 1000, the middle of 2000 allocations, so the failure falls while the threads are
  // likely to be running side by side.
  ZINTest::FailAllocationAt(kThreads * kEach / 2);
  std::atomic<int> nulls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&nulls] {
      for (int i = 0; i < kEach; ++i) {
        auto* n = new ZINNotification("x");
        if (n == nullptr) {
          ++nulls;
        }
        // Deleting null does nothing, so the failed allocation needs no branch of its own.
        delete n;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // Two threads that both took the same count would give 2, and a count skipped over would give 0.
  EXPECT_EQ(nulls.load(), 1);
  auto* after = new ZINNotification("x");
  EXPECT_NE(after, nullptr);
  delete after;
}

}  // namespace
