// Titles set from another thread arrive on the interface thread, in order, and before a deletion
// requested after them.
#include <QCoreApplication>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ToolkitEvents.h"
#include "ToolkitTestFixture_qt.h"
#include "ZINFramework/ZINDlgPushButton.h"

namespace {

constexpr const char* kDialog = "ToolkitTestDialog";

class ToolkitTitleThreadQtTest : public ToolkitTest {};

TEST_F(ToolkitTitleThreadQtTest, titlesSetFromAnotherThreadArriveInOrderOnTheInterfaceThread) {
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
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Counting")->text(), "Do Not Send");
  ASSERT_TRUE(ZINScript::RunUntil([&] { return Titles("Counting").size() == expected.size(); },
                                  kEventWaitMs));
  EXPECT_EQ(Titles("Counting"), expected);
  EXPECT_EQ(button->GetTitle().units(), expected.back());
  EXPECT_EQ(QtChild<QPushButton>(kDialog, "Counting")->text(),
            QString::fromStdU16String(expected.back()));
  delete dialog;
}

}  // namespace

namespace {}  // namespace
