#include "ZINFramework/ZINApplication.h"

#include <windows.h>

#include <commctrl.h>
#include <timeapi.h>

#include "ZINDialogPrivate.h"
#include "ZINInterfaceChannel.h"

namespace {

// The flag that ends the loop Run() is in, so that Destroy() ends exactly that loop and no
// nested one (a notice that is up).
bool* runningLoopEnds = nullptr;

// The resolution of the system's timers while the application runs, in milliseconds: scripted
// times are kept to within a few of them.
constexpr UINT kTimerResolutionMs = 1;

}  // namespace

ZINInteractiveApplication::ZINInteractiveApplication(int& argc, char** argv) {
  (void)argc;
  (void)argv;
  if (!ZINToolkit::ApplicationExists()) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);
    timeBeginPeriod(kTimerResolutionMs);
    ZINToolkit::MarkInterfaceThread(true);
    ownsPlatformApplication_ = true;
  }
  ZINToolkit::BeginApplication(this);
}

ZINInteractiveApplication::~ZINInteractiveApplication() {
  ZINToolkit::EndApplication(this);
  if (ownsPlatformApplication_) {
    ZINToolkit::CloseInterfaceChannel();
    ZINToolkit::MarkInterfaceThread(false);
    timeEndPeriod(kTimerResolutionMs);
  }
}

int ZINInteractiveApplication::Run() {
  if (destroyCount_ > 0 || runningLoopEnds != nullptr) {
    return 0;
  }
  bool ends = false;
  runningLoopEnds = &ends;
  ZINToolkit::Pump(ZINToolkit::Clock::time_point::max(), nullptr, &ends);
  runningLoopEnds = nullptr;
  return 0;
}

void ZINInteractiveApplication::Destroy() {
  ++destroyCount_;
  if (runningLoopEnds != nullptr) {
    *runningLoopEnds = true;
    // Wakes the loop when Destroy comes from outside it.
    if (const HWND channel = ZINToolkit::ChannelWindow()) {
      PostMessageW(channel, WM_NULL, 0, 0);
    }
  }
}
