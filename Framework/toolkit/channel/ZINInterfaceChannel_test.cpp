// SPDX-License-Identifier: MIT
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
#include "ZINInterfaceChannelTestFixture.h"

namespace {

class ToolkitTitleThreadTest : public ToolkitTest {};

TEST_F(ToolkitTitleThreadTest, titlesSetFromAnotherThreadArriveInOrderOnTheInterfaceThread) {
  auto* dialog = new RecordingDialog(kDialog);
  const TitleCountdown countdown = CountDownFromAnotherThread(dialog);
  // Not applied on the other thread: nothing has changed before the loop runs.
  EXPECT_EQ(countdown.button->GetTitle().units(), u"Do Not Send");
  ASSERT_TRUE(ZINScript::RunUntil(
      [&] { return Titles("Counting").size() == countdown.titles.size(); }, kEventWaitMs));
  EXPECT_EQ(Titles("Counting"), countdown.titles);
  EXPECT_EQ(countdown.button->GetTitle().units(), countdown.titles.back());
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
