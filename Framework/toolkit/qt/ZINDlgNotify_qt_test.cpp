// SPDX-License-Identifier: MIT
// The modal notice as a Qt message box that holds back a window manager's close of its window,
// and the application object over Qt's.
#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QMessageBox>
#include <QWindow>

#include <chrono>

#include "ToolkitTestFixture_qt.h"
#include "ZINFramework/ZINDlgNotify.h"
#include "widgets/ZINDlgNotifyTestFixture.h"

namespace {

class ToolkitNoticeQtTest : public ToolkitNoticeTest {
 protected:
  QMessageBox* Box() const { return QtDialogNamed(kDialog)->findChild<QMessageBox*>(kNotice); }
};

TEST_F(ToolkitNoticeQtTest, displayBlockedShowsAModalNoticeAndReturnsWhenDismissed) {
  bool sawNotice = false;
  bool timerRanInside = false;
  int secondCall = 0;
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
    secondCall = notice_->DisplayBlocked(ZINUnicodeString("again"), ZINUnicodeString("again"));
    EXPECT_TRUE(ZINScript::Dismiss(kNotice));
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(notice_->DisplayBlocked(ZINUnicodeString("Some text"), ZINUnicodeString("Privacy")), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
  EXPECT_TRUE(sawNotice);
  EXPECT_TRUE(timerRanInside) << "the event loop runs while the notice is up";
  EXPECT_EQ(secondCall, -1) << "already shown";
  EXPECT_FALSE(Box()->isVisible());
  EXPECT_FALSE(ZINScript::Dismiss(kNotice)) << "nothing shown to dismiss";
  ASSERT_EQ(Count(ZINScript::EventKind::kNoticeShown, kNotice), 1);
  ASSERT_EQ(Count(ZINScript::EventKind::kNoticeDismissed, kNotice), 1);
  std::size_t shown = 0, dismissed = 0;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].kind == ZINScript::EventKind::kNoticeShown)
      shown = i;
    if (events_[i].kind == ZINScript::EventKind::kNoticeDismissed)
      dismissed = i;
  }
  EXPECT_LT(shown, dismissed);
}

// A window manager's close of the window is held back while its modal notice is up, as Qt holds
// back every close a modal window blocks: the notice stays and the window hears of nothing.
TEST_F(ToolkitNoticeQtTest, aWindowManagersCloseIsHeldBackByTheNotice) {
  dialog_->AddAnalyseNotificationCB(dialog_, dialog_->GetWindCloseNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  bool heldBack = false;
  ZINScript::Post(20, [&] {
    QWindow* window = QtDialogNamed(kDialog)->windowHandle();
    ASSERT_NE(window, nullptr);
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window);
    heldBack = dialog_->calls.empty() && Box()->isVisible() && QtDialogNamed(kDialog)->isVisible();
    ZINScript::Dismiss(kNotice);
  });
  EXPECT_EQ(notice_->DisplayBlocked(ZINUnicodeString("t"), ZINUnicodeString("n")), 0);
  EXPECT_TRUE(heldBack);
  ZINScript::RunFor(50);
  EXPECT_TRUE(dialog_->calls.empty()) << "nor once the notice is gone";
}

TEST(ToolkitApplicationQtTest, mainApplicationIsTheHostsObjectAndDestroyEndsRun) {
  ZINApplication* application = ZINApplication::MainApplication();
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(ZINApplication::MainApplication(), application) << "the same object every call";
  auto* interactive = dynamic_cast<ZINInteractiveApplication*>(application);
  ASSERT_NE(interactive, nullptr);
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  if (interactive->GetDestroyCount() != 0) {
    GTEST_SKIP() << "destroyed by an earlier test";
  }
  bool ranInsideRun = false;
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
  ZINScript::Post(20, [] { ZINScript::Dismiss(kNotice); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(notice->DisplayBlocked(ZINUnicodeString("t"), ZINUnicodeString("n")), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  delete dialog;
}

}  // namespace
