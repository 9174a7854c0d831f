// SPDX-License-Identifier: MIT
// The host's application. The host creates one ZINInteractiveApplication on its interface thread
// before anything else of the toolkit is used; ZINApplication::MainApplication() then gives that
// same object on every call.
#pragma once

#include "ZINFramework/ZINCommand.h"
#include "ZINFramework/ZINExport.h"

class ZINFW_EXPORT ZINApplication : public ZINCommand {
 public:
  // The application the host created, or null before it did.
  static ZINApplication* MainApplication();

  ~ZINApplication() override;

 protected:
  ZINApplication();
};

class ZINFW_EXPORT ZINInteractiveApplication : public ZINApplication {
 public:
  // Creates the platform's application: on Linux the Qt application, which without a display (no
  // DISPLAY or WAYLAND_DISPLAY and no QT_QPA_PLATFORM) runs on Qt's offscreen platform; on Windows
  // the toolkit's window classes and common controls. `argc` and `argv` must outlive it.
  ZINInteractiveApplication(int& argc, char** argv);
  // Deletes the dialogs still there and waits for the work the process must finish.
  ~ZINInteractiveApplication() override;

  // Runs the event loop until Destroy() is called, at once when it already was; then, before it
  // returns, the loop runs on until the work the process must finish is done (ZINThrPendingWork),
  // so that the host may end as soon as this returns. Gives 0.
  int Run();

  // Ends the host's interactive application: Run() returns. The object itself stays valid until
  // the host deletes it. Counted, so that tests can see it happened.
  void Destroy();
  int GetDestroyCount() const { return destroyCount_; }

  // The process is asked to end from outside: every top-level dialog hears of it through its
  // session-end notification (ZINDlgWindow::GetSessionEndNotification) and ends as it sees fit;
  // with no dialog left the application ends (Destroy) at once. The framework calls it on the
  // interface thread for a termination signal (on POSIX SIGTERM, SIGINT and SIGHUP, caught from
  // the application's making where they have their default disposition: the first is carried
  // into the event loop, and a second one ends the process as it would have), for the end of the
  // session and for a console's close on Windows, where it waits until the dialogs have gone,
  // with the work they left to finish, before the system may end the process. `signal` is the
  // POSIX signal, or 0.
  void EndSession(int signal = 0);
  // Whether EndSession came, and the first signal it came for (0 for none, and on Windows).
  bool IsSessionEnded() const { return sessionEnded_; }
  int GetEndingSignal() const { return endingSignal_; }

 private:
  int destroyCount_ = 0;
  bool ownsPlatformApplication_ = false;
  bool sessionEnded_ = false;
  int endingSignal_ = 0;
};
