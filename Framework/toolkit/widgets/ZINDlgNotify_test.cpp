// SPDX-License-Identifier: MIT
// The modal notice, the scripted acts, the event loop helpers and the application object.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ToolkitEvents.h"
#include "ToolkitTestFixture.h"
#include "ZINDlgNotifyTestFixture.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgNotify.h"
#include "ZINFramework/ZINDlgPushButton.h"

namespace {

TEST_F(ToolkitNoticeTest, theNoticeComesBackForEachDisplayAndAnyWayOfDismissingEndsIt) {
  struct Case {
    const char* name;
    std::function<bool()> dismiss;
  };
  const Case cases[] = {
      {"dismiss", [] { return ZINScript::Dismiss(kNotice); }},
      {"act", [] { return ZINScript::Act(kNotice); }},
      {"escape", [] { return ZINScript::KeyPress(kNotice, ZINScript::kEscape); }},
      {"title_bar", [] { return ZINScript::Close(kNotice); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool done = false;
    ZINScript::Post(10, [&] { done = c.dismiss(); });
    // A safety net that a failed dismissal cannot hang the test on; it ends this display only,
    // never a later one (a window system may hold the loop up while it hides the notice).
    auto displaying = std::make_shared<bool>(true);
    ZINScript::Post(2000, [displaying] {
      if (*displaying && ZINScript::Inspect(kNotice).visible)
        ZINScript::Dismiss(kNotice);
    });
    EXPECT_EQ(notice_->DisplayBlocked(ZINUnicodeString("t"), ZINUnicodeString("n")), 0);
    *displaying = false;
    EXPECT_TRUE(done);
  }
  EXPECT_EQ(Count(ZINScript::EventKind::kNoticeShown, kNotice), 4);
  ZINScript::RunFor(2100);  // let the safety nets go by
}

// A notice's link: shown under the text, reached from the keyboard, and activating it tells the
// caller while the notice stays up.
TEST_F(ToolkitNoticeTest, aLinkUnderTheTextIsActivatedFromTheKeyboardAndTheNoticeStays) {
  EXPECT_EQ(notice_->SetLink(ZINUnicodeString("https://acme.example/privacy?a=1&b=2")), 0);
  EXPECT_EQ(notice_->SetLink(ZINUnicodeString("https://acme.example/<a>")), -1);
  dialog_->AddAnalyseNotificationCB(notice_, notice_->GetLinkActivateNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  bool upWhileHandled = false;
  dialog_->whileHandling = [&](const HandlerCall&) {
    upWhileHandled = ZINScript::Inspect(kNotice).visible;
  };
  ZINScript::WidgetInfo shown;
  bool activated = false;
  int refusedWhileShown = 0;
  ZINScript::Post(20, [&] {
    shown = ZINScript::Inspect(kNotice);
    activated = ZINScript::ActivateLink(kNotice);
    refusedWhileShown = notice_->SetLink(ZINUnicodeString("https://other.example/"));
    ZINScript::Dismiss(kNotice);
  });
  EXPECT_EQ(notice_->DisplayBlocked(ZINUnicodeString("text"), ZINUnicodeString("title")), 0);
  EXPECT_EQ(shown.link, u"https://acme.example/privacy?a=1&b=2");
  EXPECT_EQ(shown.text, u"text");
  EXPECT_TRUE(activated);
  ASSERT_EQ(dialog_->calls.size(), 1u);
  EXPECT_EQ(dialog_->calls[0].sender, notice_);
  EXPECT_EQ(dialog_->calls[0].notification, notice_->GetLinkActivateNotification());
  EXPECT_TRUE(upWhileHandled);
  EXPECT_EQ(refusedWhileShown, -1);

  // Without a link there is none to activate.
  EXPECT_EQ(notice_->SetLink(ZINUnicodeString("")), 0);
  bool activatedWithout = true;
  ZINScript::Post(20, [&] {
    shown = ZINScript::Inspect(kNotice);
    activatedWithout = ZINScript::ActivateLink(kNotice);
    ZINScript::Dismiss(kNotice);
  });
  EXPECT_EQ(notice_->DisplayBlocked(ZINUnicodeString("text"), ZINUnicodeString("title")), 0);
  EXPECT_FALSE(activatedWithout);
  EXPECT_TRUE(shown.link.empty());
  EXPECT_EQ(dialog_->calls.size(), 1u);
}

// A close that reaches the window while its notice is up (the host's scripted close, another
// program's request) never waits behind the notice: the notice is dismissed, and then the window
// hears of the close, once.
TEST_F(ToolkitNoticeTest, aCloseOfTheWindowDismissesItsNoticeThenReachesTheWindow) {
  dialog_->AddAnalyseNotificationCB(dialog_, dialog_->GetWindCloseNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  bool noticeGoneAtClose = false;
  dialog_->whileHandling = [&](const HandlerCall&) {
    noticeGoneAtClose = !ZINScript::Inspect(kNotice).visible &&
                        Count(ZINScript::EventKind::kNoticeDismissed, kNotice) == 1;
  };
  bool acted = false;
  ZINScript::Post(20, [&acted] { acted = ZINScript::Act("close"); });
  // A safety net that a close left unanswered cannot hang the test on; it ends this display only.
  auto displaying = std::make_shared<bool>(true);
  auto netUsed = std::make_shared<bool>(false);
  ZINScript::Post(3000, [displaying, netUsed] {
    if (*displaying && ZINScript::Inspect(kNotice).visible) {
      *netUsed = true;
      ZINScript::Dismiss(kNotice);
    }
  });
  EXPECT_EQ(notice_->DisplayBlocked(ZINUnicodeString("t"), ZINUnicodeString("n")), 0);
  *displaying = false;
  EXPECT_TRUE(acted);
  EXPECT_FALSE(*netUsed) << "the close left the notice up";
  EXPECT_TRUE(dialog_->calls.empty()) << "not while the notice's display ends";
  ASSERT_TRUE(ZINScript::RunUntil([&] { return !dialog_->calls.empty(); }, kEventWaitMs));
  ZINScript::RunFor(50);
  ASSERT_EQ(dialog_->calls.size(), 1u);
  EXPECT_EQ(dialog_->calls[0].notification, dialog_->GetWindCloseNotification());
  EXPECT_TRUE(noticeGoneAtClose);
  // The next close reaches the window at once.
  dialog_->calls.clear();
  ASSERT_TRUE(ZINScript::Act("close"));
  EXPECT_EQ(dialog_->calls.size(), 1u);
}

TEST_F(ToolkitNoticeTest, postFromAnotherThreadRunsInsideTheNoticesLoop) {
  std::thread other([] { ZINScript::Post(30, [] { ZINScript::Dismiss(kNotice); }); });
  other.join();
  EXPECT_EQ(notice_->DisplayBlocked(ZINUnicodeString("t"), ZINUnicodeString("n")), 0);
}

class ToolkitActTest : public ToolkitTest {};

TEST_F(ToolkitActTest, actPressesTogglesAndClosesTheNewestDialog) {
  auto* older = new RecordingDialog("Older");
  auto* newer = new RecordingDialog("Newer");
  auto* button = new ZINDlgPushButton(newer, "Button", 0);
  auto* check = new ZINDlgCheckButton(newer, "Check", 0);
  newer->AddAnalyseNotificationCB(button, button->GetPushBActivateNotification(),
                                  &RecordingDialog::OnFirst, nullptr);
  newer->AddAnalyseNotificationCB(newer, newer->GetWindCloseNotification(),
                                  &RecordingDialog::OnSecond, nullptr);
  older->AddAnalyseNotificationCB(older, older->GetWindCloseNotification(),
                                  &RecordingDialog::OnSecond, nullptr);
  EXPECT_TRUE(ZINScript::Act("Button"));
  EXPECT_TRUE(ZINScript::Act("Check"));
  EXPECT_EQ(check->GetState(), ZINDlg::kChecked);
  EXPECT_TRUE(ZINScript::Act("close"));
  ASSERT_EQ(newer->calls.size(), 2u);
  EXPECT_EQ(newer->calls[0].tag, "first");
  EXPECT_EQ(newer->calls[1].tag, "second");
  EXPECT_TRUE(older->calls.empty()) << "close goes to the most recent dialog";
  EXPECT_FALSE(ZINScript::Act("Nothing"));
  EXPECT_FALSE(ZINScript::Act("Newer")) << "a dialog is closed by 'close', not by its name";
  EXPECT_FALSE(ZINScript::Act(nullptr));
  delete newer;
  EXPECT_TRUE(ZINScript::Act("close"));
  EXPECT_EQ(older->calls.size(), 1u);
  delete older;
  EXPECT_FALSE(ZINScript::Act("close")) << "no dialog left";
}

TEST(ToolkitLoopTest, runUntilSeesAConditionMadeTrueByAnotherThread) {
  std::atomic<bool> flag{false};
  std::thread other([&] { flag = true; });
  EXPECT_TRUE(ZINScript::RunUntil([&] { return flag.load(); }, kEventWaitMs));
  other.join();
  EXPECT_FALSE(ZINScript::RunUntil([] { return false; }, 30));
}

TEST(ToolkitLoopTest, runForRunsPostedActionsInTheOrderOfTheirTimes) {
  std::vector<int> order;
  ZINScript::Post(40, [&] { order.push_back(2); });
  ZINScript::Post(0, [&] { order.push_back(1); });
  const auto start = std::chrono::steady_clock::now();
  ZINScript::RunFor(80);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Long waits are kept as precisely as short ones. Qt's default single shot turns coarse from 2 s
// and then lands on a whole second when one is within 5 %, early or late, and a system timer of
// Windows comes on its clock's ticks; either moves a scripted step across a countdown's boundary;
// twenty waits a twentieth of a second apart always put some near a whole second, whatever the
// clock's phase.
TEST(ToolkitLoopTest, postedActionsComeNeitherEarlyNorLateAfterLongWaits) {
  using Clock = std::chrono::steady_clock;
  constexpr int kPosts = 20;
  constexpr int kFirstMs = 2000;
  constexpr int kStepMs = 50;
  constexpr double kLateMs = 50;  // room for a loaded machine
  std::vector<double> lateMs(kPosts, -1e9);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kPosts; ++i) {
    const int delay = kFirstMs + kStepMs * i;
    ZINScript::Post(delay, [&lateMs, i, start, delay] {
      lateMs[i] = std::chrono::duration<double, std::milli>(Clock::now() - start).count() - delay;
    });
  }
  ZINScript::RunFor(kFirstMs + kStepMs * kPosts + 300);
  for (int i = 0; i < kPosts; ++i) {
    SCOPED_TRACE(kFirstMs + kStepMs * i);
    EXPECT_GE(lateMs[i], 0);
    EXPECT_LE(lateMs[i], kLateMs);
  }
}

}  // namespace
