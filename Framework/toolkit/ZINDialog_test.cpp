// SPDX-License-Identifier: MIT
// The dialog and its widgets as every backend shows them to scripting: parents, visibility,
// finding by name and the grab's refusals; and delayed destruction: after the handler that asked,
// once, and not while a callback further up the stack still runs a nested loop; widgets go with
// their dialog.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "ScopedTempDir.h"
#include "ToolkitEvents.h"
#include "ToolkitTestFixture.h"
#include "ZINDialogTestFixture.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgNotify.h"
#include "ZINFramework/ZINDlgProgressBar.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "ZINFramework/ZINThrMessageQueue.h"

namespace {

class ToolkitWidgetsTest : public ToolkitDialogTest {};

TEST_F(ToolkitWidgetsTest, eachWidgetBelongsToItsDialogAndIsFoundByItsName) {
  for (const WidgetKind& kind : kWidgetKinds) {
    SCOPED_TRACE(kind.name);
    ZINDialog* widget = kind.make(dialog_.get(), kind.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->GetParentDialog(), dialog_.get());
    EXPECT_EQ(widget->GetFatherCommand(), dialog_.get());
    EXPECT_STREQ(widget->GetName(), kind.name);
    EXPECT_EQ(ZINScript::Find(kind.name), widget);
  }
}

TEST_F(ToolkitWidgetsTest, widgetVisibilityFollowsItsOwnStateAndItsDialog) {
  auto* label = new ZINDlgLabel(dialog_.get(), "Label", 0);
  EXPECT_FALSE(ZINScript::Inspect("Label").visible) << "its dialog is hidden";
  dialog_->SetVisibility(ZINDlg::kShown);
  EXPECT_TRUE(ZINScript::Inspect("Label").visible);
  EXPECT_EQ(label->SetVisibility(ZINDlg::kHidden), 0);
  EXPECT_FALSE(ZINScript::Inspect("Label").visible);
  EXPECT_EQ(label->SetVisibility(ZINDlg::kShown), 0);
  EXPECT_TRUE(ZINScript::Inspect("Label").visible);
  // Made while its dialog is up, it shows at once.
  new ZINDlgLabel(dialog_.get(), "Late", 0);
  EXPECT_TRUE(ZINScript::Inspect("Late").visible);
}

// The host's --dump writes this text as it is: four spaces a level, keys in name order, the texts
// in UTF-8 with only what JSON must escape escaped.
TEST_F(ToolkitWidgetsTest, describeTreeIsAnIndentedDocumentWithItsKeysInOrder) {
  dialog_->SetTitle(ZINUnicodeString(std::u16string(u"Caf\u00e9 \"\\\"\n\t\x01 \U0001F600")));
  auto* label = new ZINDlgLabel(dialog_.get(), "Label", 0);
  label->SetGridConstraints(1, 2, 3, 1, 30);
  new ZINDlgProgressBar(dialog_.get(), "Bar", 0);
  const char* expected = R"({
    "checkState": 0,
    "class": "ZINDlgDialog",
    "default": false,
    "grid": null,
    "name": "ToolkitTestDialog",
    "sensitive": true,
    "title": "Café \"\\\"\n\t\u0001 😀",
    "visible": false,
    "widgets": [
        {
            "checkState": 0,
            "class": "ZINDlgLabel",
            "default": false,
            "grid": {
                "column": 2,
                "columnsSpanned": 3,
                "justification": 30,
                "row": 1,
                "rowsSpanned": 1
            },
            "name": "Label",
            "sensitive": true,
            "title": "",
            "visible": false
        },
        {
            "checkState": 0,
            "class": "ZINDlgProgressBar",
            "default": false,
            "grid": null,
            "name": "Bar",
            "progress": {
                "done": 0,
                "total": 0
            },
            "sensitive": true,
            "title": "",
            "visible": false
        }
    ]
}
)";
  EXPECT_EQ(ZINScript::DescribeTree(kDialog), expected);
}

TEST_F(ToolkitWidgetsTest, describeTreeOfADialogWithoutWidgetsHasAnEmptyList) {
  EXPECT_NE(ZINScript::DescribeTree(kDialog).find("\n    \"widgets\": []\n}\n"), std::string::npos)
      << ZINScript::DescribeTree(kDialog);
  EXPECT_EQ(ZINScript::DescribeTree("NoSuchDialog"), "{}");
}

TEST_F(ToolkitWidgetsTest, grabRefusesAnUnknownDialogAndAMissingFolder) {
  ScopedTempDir dir;
  ASSERT_TRUE(GrabShownDialog(dialog_.get(), dir.Join("shot.png")));
  EXPECT_TRUE(PathExists(dir.Join("shot.png")));
  EXPECT_FALSE(ZINScript::GrabPng("NoSuchDialog", dir.Join("none.png").c_str()));
  EXPECT_FALSE(PathExists(dir.Join("none.png")));
  EXPECT_FALSE(ZINScript::GrabPng(kDialog, dir.Join("missing/dir/shot.png").c_str()));
}

// The grab in memory is a whole PNG file, as the one written: what the host writes itself where a
// file might not be.
TEST_F(ToolkitWidgetsTest, grabIntoMemoryGivesTheBytesOfAPngFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(GrabShownDialog(dialog_.get(), dir.Join("shot.png")));
  std::string png;
  ASSERT_TRUE(ZINScript::GrabPngData(kDialog, &png));
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  const std::string end("IEND\xae\x42\x60\x82", 8);
  ASSERT_GT(png.size(), signature.size() + end.size());
  EXPECT_TRUE(png.compare(0, signature.size(), signature) == 0);
  EXPECT_TRUE(png.compare(png.size() - end.size(), end.size(), end) == 0);
  const std::string file = ReadFile(dir.Join("shot.png"));
  ASSERT_GT(file.size(), end.size());
  EXPECT_TRUE(file.compare(file.size() - end.size(), end.size(), end) == 0);
  std::string untouched = "as it was";
  EXPECT_FALSE(ZINScript::GrabPngData("NoSuchDialog", &untouched));
  EXPECT_EQ(untouched, "as it was");
  EXPECT_FALSE(ZINScript::GrabPngData(kDialog, nullptr));
}

TEST_F(ToolkitWidgetsTest, findGivesTheNewestLiveObjectOfAName) {
  auto* first = new ZINDlgLabel(dialog_.get(), "Same", 0);
  auto* second = new ZINDlgLabel(dialog_.get(), "Same", 0);
  EXPECT_EQ(ZINScript::Find("Same"), second);
  delete second;
  EXPECT_EQ(ZINScript::Find("Same"), first);
  EXPECT_EQ(ZINScript::Find("Nothing"), nullptr);
  EXPECT_EQ(ZINScript::Find(nullptr), nullptr);
  EXPECT_FALSE(ZINScript::Inspect("Nothing").exists);
}

TEST_F(ToolkitDestructionTest, aRequestOutsideAnyHandlerDeletesOnTheNextTurnOfTheLoop) {
  dialog_->RequestDelayedDestruction();
  EXPECT_EQ(destructions_, 0);
  EXPECT_NE(ZINScript::Find(kDialog), nullptr);
  ASSERT_TRUE(WaitDestroyed());
  EXPECT_EQ(destructions_, 1);
}

// What runs the nested loop in the outer handler: a notice, or a plain processing loop.
enum class NestedLoop { kNotice, kProcessing };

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
  int destructionsSeenInsideLoop = -1;
  int destructionsAfterLoop = -1;
  dialog_->whileHandling = [&](const HandlerCall& call) {
    if (call.tag == "second") {  // the inner handler, inside the outer one's loop
      innerRan = true;
      dialog_->RequestDelayedDestruction();
      return;
    }
    std::thread poster([&] { mainQueue->Post(ZINThrMessage_var(new ZINThrMessage())); });
    poster.join();
    if (GetParam() == NestedLoop::kNotice) {
      auto* notice = new ZINDlgNotify(dialog_, "Notice", 0x100200);
      ZINScript::Post(150, [&] {
        destructionsSeenInsideLoop = destructions_;
        ZINScript::Dismiss("Notice");
      });
      notice->DisplayBlocked(ZINUnicodeString("text"), ZINUnicodeString("title"));
      notice->RequestDelayedDestruction();
    } else {
      ZINScript::RunUntil([&] { return innerRan; }, kEventWaitMs);
      ZINScript::RunFor(150);
      destructionsSeenInsideLoop = destructions_;
    }
    destructionsAfterLoop = destructions_;
    button_->SetSensitivity(ZINDlg::kSensitive);  // its widgets are still there too
  };
  ASSERT_TRUE(ZINScript::Press("Button"));
  EXPECT_TRUE(innerRan);
  EXPECT_EQ(destructionsSeenInsideLoop, 0) << "deleted under a running handler";
  EXPECT_EQ(destructionsAfterLoop, 0);
  ASSERT_TRUE(WaitDestroyed());
  ZINScript::RunFor(30);
  EXPECT_EQ(destructions_, 1);
  queue->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Loops, ToolkitNestedDestructionTest,
                         testing::Values(NestedLoop::kNotice, NestedLoop::kProcessing),
                         [](const testing::TestParamInfo<NestedLoop>& info) {
                           return info.param == NestedLoop::kNotice ? "notice" : "processing";
                         });

TEST_F(ToolkitDestructionTest, aWidgetAndItsDialogBothAskedGoOnceEach) {
  dialog_->whileHandling = [&](const HandlerCall&) {
    button_->RequestDelayedDestruction();
    dialog_->RequestDelayedDestruction();
  };
  ASSERT_TRUE(ZINScript::Press("Button"));
  ASSERT_TRUE(WaitDestroyed());
  ZINScript::RunFor(30);
  EXPECT_EQ(Count(ZINScript::EventKind::kDestroyed, "Button"), 1);
  EXPECT_EQ(destructions_, 1);
}

TEST_F(ToolkitDestructionTest, deletingTheDialogDropsAWidgetDeletionStillOnItsWay) {
  new ZINDlgLabel(dialog_, "Label", 0);
  button_->RequestDelayedDestruction();
  const int live = ZINScript::LiveObjectCount();
  delete dialog_;
  EXPECT_EQ(destructions_, 1);
  EXPECT_EQ(ZINScript::LiveObjectCount(), live - 3);
  EXPECT_EQ(Count(ZINScript::EventKind::kDestroyed, "Label"), 1);
  EXPECT_EQ(Count(ZINScript::EventKind::kDestroyed, "Button"), 1);
  ZINScript::RunFor(30);  // the queued deletion of the button must not run
  EXPECT_EQ(Count(ZINScript::EventKind::kDestroyed, "Button"), 1);
}

TEST_F(ToolkitDestructionTest, titlesStillOnTheirWayToADeletedWidgetAreDropped) {
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) {
      button_->SetTitle(ZINUnicodeString("late"));
    }
  });
  other.join();
  delete dialog_;
  ZINScript::RunFor(30);
  EXPECT_TRUE(Titles("Button").empty());
}

}  // namespace
