// The modal notice, the scripted acts, the event loop helpers and the application object.
#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ToolkitTestFixture_qt.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgNotify.h"
#include "ZINFramework/ZINDlgPushButton.h"

namespace {

constexpr const char* kDialog = "ToolkitTestDialog";
constexpr const char* kNotice = "DoPrivacyPolicyMessage";

class ToolkitNoticeQtTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    dialog_ = new RecordingDialog(kDialog);
    dialog_->SetVisibility(ZINDlg::kShown);
    notice_ = new ZINDlgNotify(dialog_, kNotice, 0x100200);
    ASSERT_NE(notice_, nullptr);
  }
  void TearDown() override {
    delete dialog_;
    ToolkitTest::TearDown();
  }

  // Searched anew at each call, by object name below the dialog's window; null when there is no
  // such box.
  QMessageBox* Box() const { return QtDialogNamed(kDialog)->findChild<QMessageBox*>(kNotice); }

  RecordingDialog* dialog_ = nullptr;
  ZINDlgNotify* notice_ = nullptr;
};

TEST_F(ToolkitNoticeQtTest, displayBlockedShowsAModalNoticeAndReturnsWhenDismissed) {
  bool sawNotice = false;
  bool timerRanInside = false;
  int secondCall = 0;
  // Both actions are posted before DisplayBlocked, which does not return until the notice is
  // dismissed, so they can run only inside its loop. The one at 20 ms comes before the dismissal
  // at 60 ms.
  ZINScript::Post(20, [&] { timerRanInside = true; });
  ZINScript::Post(60, [&] {
    QMessageBox* box = Box();
    ASSERT_NE(box, nullptr) << "a child of the dialog's window, by its toolkit name";
    sawNotice = box->isVisible() && box->isModal() && box->windowTitle() == "Privacy" &&
                box->text() == "Some text" && box->parentWidget() == QtDialogNamed(kDialog);
    const ZINScript::WidgetInfo info = ZINScript::Inspect(kNotice);
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(info.title, u"Privacy");
    EXPECT_EQ(info.className, "ZINDlgNotify");
    // The notice's loop is already running, so this nested call has to return at once; its result
    // is checked after the outer call ends.
    secondCall = notice_->DisplayBlocked(ZINUnicodeString("again"), ZINUnicodeString("again"));
    EXPECT_TRUE(ZINScript::Dismiss(kNotice));
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(notice_->DisplayBlocked(ZINUnicodeString("Some text"), ZINUnicodeString("Privacy")), 0);
  // The dismissal is due at 60 ms; asking for 55 leaves 5 ms for timers that fire a little early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
  EXPECT_TRUE(sawNotice);
  EXPECT_TRUE(timerRanInside) << "the event loop runs while the notice is up";
  EXPECT_EQ(secondCall, -1) << "already shown";
  EXPECT_FALSE(Box()->isVisible());
  EXPECT_FALSE(ZINScript::Dismiss(kNotice)) << "nothing shown to dismiss";
  ASSERT_EQ(Count(ZINScript::EventKind::kNoticeShown, kNotice), 1);
  ASSERT_EQ(Count(ZINScript::EventKind::kNoticeDismissed, kNotice), 1);
  // With exactly one event of each kind, as asserted above, one index per kind is enough to
  // compare their order.
  std::size_t shown = 0, dismissed = 0;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].kind == ZINScript::EventKind::kNoticeShown)
      shown = i;
    if (events_[i].kind == ZINScript::EventKind::kNoticeDismissed)
      dismissed = i;
  }
  EXPECT_LT(shown, dismissed);
}

class ToolkitActQtTest : public ToolkitTest {};

// Long waits are kept as precisely as short ones. Qt's default single shot turns coarse from 2 s
// and then lands on a whole second when one is within 5 %, early or late, which moves a scripted
// step across a countdown's boundary; twenty waits a twentieth of a second apart always put some
// near a whole second, whatever the clock's phase.
TEST(ToolkitApplicationQtTest, mainApplicationIsTheHostsObjectAndDestroyEndsRun) {
  ZINApplication* application = ZINApplication::MainApplication();
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(ZINApplication::MainApplication(), application) << "the same object every call";
  auto* interactive = dynamic_cast<ZINInteractiveApplication*>(application);
  ASSERT_NE(interactive, nullptr);
  // With Qt's default of true, closing the last window could end the event loop without a call to
  // Destroy.
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  // The application object outlives a single test. Once it is destroyed, Run returns at once and
  // the posted action below would not run inside it.
  if (interactive->GetDestroyCount() != 0) {
    GTEST_SKIP() << "destroyed by an earlier test";
  }
  bool ranInsideRun = false;
  // Posted before Run, since Run blocks and only an action inside its loop can end it.
  ZINScript::Post(20, [&] {
    ranInsideRun = true;
    interactive->Destroy();
  });
  EXPECT_EQ(interactive->Run(), 0);
  EXPECT_TRUE(ranInsideRun) << "Run returned only once Destroy was called";
  EXPECT_EQ(interactive->GetDestroyCount(), 1);
  EXPECT_EQ(interactive->Run(), 0) << "at once once destroyed";
  // Modal loops still work afterwards.
  auto* dialog = new RecordingDialog(kDialog);
  auto* notice = new ZINDlgNotify(dialog, kNotice, 0);
  // The dismissal is queued first, because DisplayBlocked would otherwise wait with nothing to end
  // it. It is due at 20 ms, and the check below accepts 15.
  ZINScript::Post(20, [] { ZINScript::Dismiss(kNotice); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(notice->DisplayBlocked(ZINUnicodeString("t"), ZINUnicodeString("n")), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  delete dialog;
}

}  // namespace
