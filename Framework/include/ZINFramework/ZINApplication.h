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
  ~ZINInteractiveApplication() override;

  // Runs the event loop until Destroy() is called; at once when it already was. Gives 0.
  int Run();

  // Ends the host's interactive application: Run() returns. The object itself stays valid until
  // the host deletes it. Counted, so that tests can see it happened.
  void Destroy();
  int GetDestroyCount() const { return destroyCount_; }

 private:
  int destroyCount_ = 0;
  bool ownsPlatformApplication_ = false;
};
