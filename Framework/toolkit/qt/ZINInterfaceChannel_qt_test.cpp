// SPDX-License-Identifier: MIT
// Titles set from another thread reach the Qt button on the interface thread, in order.
#include <QPushButton>

#include "ToolkitEvents.h"
#include "ToolkitTestFixture_qt.h"
#include "channel/ZINInterfaceChannelTestFixture.h"

namespace {

class ToolkitTitleThreadQtTest : public ToolkitTest {};

TEST_F(ToolkitTitleThreadQtTest, titlesSetFromAnotherThreadArriveInOrderOnTheInterfaceThread) {
  auto* dialog = new RecordingDialog(kDialog);
  const TitleCountdown countdown = CountDownFromAnotherThread(dialog);
  // Not applied on the other thread: the Qt button is only touched on the interface thread.
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Counting")->text(), "Do Not Send");
  ASSERT_TRUE(ZINScript::RunUntil(
      [&] { return Titles("Counting").size() == countdown.titles.size(); }, kEventWaitMs));
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Counting")->text(),
            QString::fromStdU16String(countdown.titles.back()));
  delete dialog;
}

}  // namespace
