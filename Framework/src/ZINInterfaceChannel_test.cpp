// Titles set from another thread arrive on the interface thread, in order, and before a deletion
// requested after them.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ToolkitEvents.h"
#include "ToolkitTestFixture.h"
#include "ZINFramework/ZINDlgPushButton.h"

namespace {

constexpr const char* kDialog = "ToolkitTestDialog";

// Checks that button titles set on a second thread wait for the interface thread's event loop and
// keep their order, both among themselves and against a delayed deletion. Each test joins its
// setting thread before RunUntil first runs the loop, so all the SetTitle calls are over by then.
// RunUntil then gives the loop up to kEventWaitMs to bring about the expected state.
class ToolkitTitleThreadTest : public ToolkitTest {};

}  // namespace

namespace {

TEST_F(ToolkitTitleThreadTest, titlesSetFromAnotherThreadArriveInOrderOnTheInterfaceThread) {
  constexpr int kTitles = 100;
  auto* dialog = new RecordingDialog(kDialog);
  auto* button = new ZINDlgPushButton(dialog, "Counting", 0);
  button->SetTitle(ZINUnicodeString("Do Not Send"));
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
  ASSERT_TRUE(ZINScript::RunUntil([&] { return Titles("Counting").size() == expected.size(); },
                                  kEventWaitMs));
  EXPECT_EQ(Titles("Counting"), expected);
  EXPECT_EQ(button->GetTitle().units(), expected.back());
  delete dialog;
}

TEST_F(ToolkitTitleThreadTest, titlesFromAThreadLandBeforeADeletionRequestedAfterThem) {
  auto* dialog = new RecordingDialog(kDialog);
  auto* button = new ZINDlgPushButton(dialog, "Counting", 0);
  std::thread counter([&] {
    button->SetTitle(ZINUnicodeString("(01)"));
    button->SetTitle(ZINUnicodeString("plain"));
  });
  counter.join();
  dialog->RequestDelayedDestruction();
  ASSERT_TRUE(ZINScript::RunUntil([&] { return Destroyed(kDialog); }, kEventWaitMs));
  EXPECT_EQ(Titles("Counting"), (std::vector<std::u16string>{u"(01)", u"plain"}));
  // lastTitle ends on the latest title event, destroyed on the dialog's own. Were no deletion
  // recorded, destroyed would stay 0 and the strict comparison would fail.
  std::size_t lastTitle = 0, destroyed = 0;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].kind == ZINScript::EventKind::kTitleApplied)
      lastTitle = i;
    if (events_[i].kind == ZINScript::EventKind::kDestroyed && events_[i].name == kDialog) {
      destroyed = i;
    }
  }
  EXPECT_LT(lastTitle, destroyed);
}

}  // namespace
