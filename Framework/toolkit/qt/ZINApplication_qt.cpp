#include "ZINFramework/ZINApplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <cstdlib>
#include <vector>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINQtMessages_qt.h"
#include "ZINTerminationSignals.h"
#include "channel/ZINInterfaceChannel.h"

namespace {

// The loop Run() is in, so that Destroy() ends exactly that loop. QCoreApplication::exit would
// also end every nested loop (a notice that is up) and make later modal loops return at once.
QEventLoop* runningLoop = nullptr;

// Watches the pipe that a termination signal writes into, in every loop of the interface thread.
QSocketNotifier* terminationNotifier = nullptr;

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
  delete terminationNotifier;
  terminationNotifier = nullptr;
  ZINToolkit::RemoveTerminationSignals();
  ZINToolkit::EndApplication(this);  // before Qt
  ZINToolkit::CloseInterfaceChannel();
  if (ownsPlatformApplication_) {
    delete QCoreApplication::instance();
  }
  ZINUninstallQtMessageFilter();
}

int ZINInteractiveApplication::Run() {
  if (destroyCount_ > 0 || runningLoop != nullptr) {
    return 0;
  }
  QEventLoop loop;
  runningLoop = &loop;
  loop.exec();
  runningLoop = nullptr;
  return 0;
}

void ZINInteractiveApplication::Destroy() {
  ++destroyCount_;
  if (runningLoop != nullptr) {
    runningLoop->exit(0);
  }
}
