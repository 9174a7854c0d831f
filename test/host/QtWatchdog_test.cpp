// SPDX-License-Identifier: MIT
// A watchdog written with Qt: its QApplication exists before the framework's application is made
// and after it has gone. The dialog library is linked as a vendor links it; the dialog runs on the
// watchdog's application, and what the watchdog set up for itself stays its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QRVSysIRSendReportUI/SendReportRecord.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINScripting.h"

namespace {

int* mainArgc = nullptr;
char** mainArgv = nullptr;

std::vector<std::string> watchdogMessages;

void WatchdogMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
  watchdogMessages.push_back(message.toStdString());
}

void WatchdogSignalHandler(int) {}

TEST(QtWatchdogTest, theDialogRunsOnTheWatchdogsApplicationWhichGoesOnAfterIt) {
  QCoreApplication* own = QCoreApplication::instance();
  ASSERT_NE(own, nullptr);
  SendReportRecord record;
  std::memset(&record, 0, sizeof record);
  record.status = QRVSYS_REPORT_STATUS_AWAITING_DECISION;
  record.detailed = 1;
  std::strcpy(record.uuid, "qt-watchdog-1");
  std::strcpy(record.reportPath, "/nonexistent/report.zip");

  bool madeOnTheWatchdogsApplication = false;
  bool quitOnLastWindowClosedMeanwhile = true;
  bool shown = false;
  int ran = -1;
  // Shown from the watchdog's own running loop, as it would react to a crash.
  QTimer::singleShot(0, own, [&] {
    {
      ZINInteractiveApplication application(*mainArgc, mainArgv);
      madeOnTheWatchdogsApplication = QCoreApplication::instance() == own;
      quitOnLastWindowClosedMeanwhile = QGuiApplication::quitOnLastWindowClosed();
      shown = fctCreateQRVSysIRSendReportUI(&record) != nullptr;
      if (shown) {
        // A user who declines after a moment.
        ZINScript::Post(300, [] { ZINScript::Press("SendReportNO"); });
        ran = application.Run();
      }
    }
    QTimer::singleShot(0, own, [] { QCoreApplication::exit(7); });
  });
  // The watchdog's loop goes on after the dialog's has returned, until the watchdog ends it.
  EXPECT_EQ(QApplication::exec(), 7);
  EXPECT_TRUE(madeOnTheWatchdogsApplication);
  ASSERT_TRUE(shown);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(record.status, static_cast<std::uint32_t>(QRVSYS_REPORT_STATUS_FINISHED));
  EXPECT_EQ(QCoreApplication::instance(), own) << "the watchdog's application was deleted";
  // The application would otherwise quit with the dialog's window; it is left off afterwards.
  EXPECT_FALSE(quitOnLastWindowClosedMeanwhile);
  EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
}

TEST(QtWatchdogTest, theWatchdogsOwnMessageAndSignalHandlersStayItsOwn) {
  const QtMessageHandler before = qInstallMessageHandler(WatchdogMessageHandler);
  struct sigaction handler {};
  handler.sa_handler = WatchdogSignalHandler;
  sigemptyset(&handler.sa_mask);
  struct sigaction previousTerm {};
  ASSERT_EQ(sigaction(SIGTERM, &handler, &previousTerm), 0);

  struct sigaction termMeanwhile {};
  {
    ZINInteractiveApplication application(*mainArgc, mainArgv);
    sigaction(SIGTERM, nullptr, &termMeanwhile);
    qWarning("the watchdog's own warning");
    // One of Qt's notices about an unusual environment, which the framework keeps quiet.
    qWarning("This plugin does not support raise()");
  }
  struct sigaction termAfter {};
  sigaction(SIGTERM, nullptr, &termAfter);
  const QtMessageHandler after = qInstallMessageHandler(before);
  sigaction(SIGTERM, &previousTerm, nullptr);

  EXPECT_EQ(termMeanwhile.sa_handler, &WatchdogSignalHandler);
  EXPECT_EQ(termAfter.sa_handler, &WatchdogSignalHandler);
  EXPECT_EQ(after, &WatchdogMessageHandler);
  EXPECT_EQ(watchdogMessages, std::vector<std::string>{"the watchdog's own warning"});
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The remembered choice, the preview and the state folder: the test's own, never the user's.
  const ScopedTempDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  setenv("XDG_STATE_HOME", tmp.path().c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  // The watchdog's own application, before anything of the framework.
  QApplication application(argc, argv);
  mainArgc = &argc;
  mainArgv = argv;
  const int result = RUN_ALL_TESTS();
  QThreadPool::globalInstance()->waitForDone();
  return result;
}
