#include "ZINFramework/ZINApplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINThrPendingWork.h"
#include "ZINQtMessages_qt.h"
#include "ZINTerminationSignals.h"
#include "channel/ZINInterfaceChannel.h"

namespace {

// The loop Run() is in, so that Destroy() ends exactly that loop. QCoreApplication::exit would
// also end every nested loop (a notice that is up) and make later modal loops return at once.
QEventLoop* runningLoop = nullptr;

// Watches the pipe that a termination signal writes into, in every loop of the interface thread.
QSocketNotifier* terminationNotifier = nullptr;

// How often the loop looks whether the work the process must finish is done: it ends on another
// thread, which has no way to wake the loop.
constexpr int kPendingWorkPollMs = 5;

bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("QT_QPA_PLATFORM") != nullptr;
}

}  // namespace

ZINInteractiveApplication::ZINInteractiveApplication(int& argc, char** argv) {
  // Before Qt starts: it prints its first notices while the application is being made.
  ZINInstallQtMessageFilter();
  if (QCoreApplication::instance() == nullptr) {
    if (!HasDisplay()) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    new QApplication(argc, argv);
    ownsPlatformApplication_ = true;
  }
  // The application ends when the host destroys it, not when its last window goes.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    gui->setQuitOnLastWindowClosed(false);
  }
  ZINToolkit::BeginApplication(this);
  const int pipeEnd = ZINToolkit::InstallTerminationSignals();
  if (pipeEnd >= 0 && terminationNotifier == nullptr) {
    terminationNotifier = new QSocketNotifier(pipeEnd, QSocketNotifier::Read);
    QObject::connect(terminationNotifier, &QSocketNotifier::activated, terminationNotifier, [this] {
      if (const int signal = ZINToolkit::TakeTerminationSignal(); signal != 0) {
        EndSession(signal);
      }
    });
  }
}

ZINInteractiveApplication::~ZINInteractiveApplication() {
  ZINToolkit::EndApplication(this);  // before Qt
  // What the dialogs left to finish (theirs, or those that went just now) is waited for with the
  // signals still caught: one that comes meanwhile waits for it, and then ends the process.
  ZINThrPendingWork::WaitAll();
  delete terminationNotifier;
  terminationNotifier = nullptr;
  ZINToolkit::RemoveTerminationSignals();
  if (const int late = ZINToolkit::TakeTerminationSignal(); late != 0) {
    std::raise(late);  // its disposition is what it was before the application
  }
  ZINToolkit::CloseInterfaceChannel();
  if (ownsPlatformApplication_) {
    delete QCoreApplication::instance();
  }
  ZINUninstallQtMessageFilter();
}

int ZINInteractiveApplication::Run() {
  if (runningLoop != nullptr) {
    return 0;
  }
  if (destroyCount_ == 0) {
    QEventLoop loop;
    runningLoop = &loop;
    loop.exec();
    runningLoop = nullptr;
  }
  // The process may end once this returns: the loop goes on while the work it must finish runs,
  // so that the interface thread still serves whatever else is shown, and signals.
  if (ZINThrPendingWork::IsPending()) {
    QEventLoop waiting;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &waiting, [&waiting] {
      if (!ZINThrPendingWork::IsPending()) {
        waiting.quit();
      }
    });
    poll.start(kPendingWorkPollMs);
    waiting.exec();
  }
  ZINThrPendingWork::WaitAll();
  return 0;
}

void ZINInteractiveApplication::Destroy() {
  ++destroyCount_;
  if (runningLoop != nullptr) {
    runningLoop->exit(0);
  }
}
