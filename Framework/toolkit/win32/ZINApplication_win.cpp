#include "ZINFramework/ZINApplication.h"

#include <windows.h>

#include <commctrl.h>
#include <timeapi.h>

#include <atomic>
#include <functional>

#include "ZINCommonControls_win.h"
#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINThrPendingWork.h"
#include "channel/ZINInterfaceChannel.h"

namespace {

// The flag that ends the loop Run() is in, so that Destroy() ends exactly that loop and no
// nested one (a notice that is up).
bool* runningLoopEnds = nullptr;

// The resolution of the system's timers while the application runs, in milliseconds: scripted
// times are kept to within a few of them.
constexpr UINT kTimerResolutionMs = 1;

// Raised when the application has gone: a console's close waits for it before the system may end
// the process.
HANDLE applicationGone = nullptr;
std::atomic<int> interrupts{0};

ZINInteractiveApplication* Interactive() {
  return dynamic_cast<ZINInteractiveApplication*>(ZINApplication::MainApplication());
}

// On a thread of the system's. Ctrl+C and Ctrl+Break end the session once; a second one ends the
// process as it would have. The console's close, the user's logoff and the system's shutdown end
// the process as soon as this returns: it returns once the application has gone, the dialogs'
// work done and the host's record written.
BOOL WINAPI OnConsoleControl(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (interrupt && interrupts.fetch_add(1) > 0) {
    return FALSE;
  }
  if (!ZINToolkit::RunOnInterfaceThread([] {
        if (ZINInteractiveApplication* application = Interactive()) {
          application->EndSession(0);
        }
      })) {
    return FALSE;
  }
  if (!interrupt && applicationGone != nullptr) {
    WaitForSingleObject(applicationGone, INFINITE);
  }
  return TRUE;
}

// True while a notice runs its own loop: waiting in a loop nested in it would hold it up.
bool InModalLoop() {
  for (ZINDialog* object : ZINToolkit::LiveObjects()) {
    if (object->GetPrivate()->modalDepth > 0) {
      return true;
    }
  }
  return false;
}

// Runs the loop until the work the process must finish is done: the interface thread still
// serves whatever else is shown meanwhile.
void PumpWhileWorkIsPending() {
  const std::function<bool()> done = [] { return !ZINThrPendingWork::IsPending(); };
  ZINToolkit::Pump(ZINToolkit::Clock::time_point::max(), &done, nullptr);
  ZINThrPendingWork::WaitAll();
}

bool AnyTopLevelDialog() {
  for (ZINDialog* object : ZINToolkit::LiveObjects()) {
    if (object->GetParentDialog() == nullptr &&
        object->GetPrivate()->kind == ZINWidgetKind::kDialog) {
      return true;
    }
  }
  return false;
}

}  // namespace

namespace ZINToolkit {

void EndSessionAndWait() {
  ZINInteractiveApplication* application = Interactive();
  if (application == nullptr) {
    return;
  }
  application->EndSession(0);  // each dialog hears of it once, whichever window was told
  // The system may end the process once this returns: the dialogs go first, and the work they
  // leave to finish, unless a notice's loop is below this one, which must return before its
  // dialog can go.
  if (!InModalLoop()) {
    const std::function<bool()> gone = [] { return !AnyTopLevelDialog(); };
    Pump(Clock::time_point::max(), &gone, nullptr);
    PumpWhileWorkIsPending();
  }
}

}  // namespace ZINToolkit

ZINInteractiveApplication::ZINInteractiveApplication(int& argc, char** argv) {
  (void)argc;
  (void)argv;
  if (!ZINToolkit::ApplicationExists()) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LINK_CLASS;
    {
      const ZINCommonControlsScope commonControls;  // the classes of version 6
      InitCommonControlsEx(&controls);
    }
    timeBeginPeriod(kTimerResolutionMs);
    ZINToolkit::MarkInterfaceThread(true);
    ownsPlatformApplication_ = true;
    applicationGone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }
  ZINToolkit::BeginApplication(this);
}

ZINInteractiveApplication::~ZINInteractiveApplication() {
  ZINToolkit::EndApplication(this);
  // What the dialogs left to finish (theirs, or those that went just now) is done before a
  // console's close may let the process end.
  ZINThrPendingWork::WaitAll();
  if (ownsPlatformApplication_) {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (applicationGone != nullptr) {
      SetEvent(applicationGone);  // the handle stays: a console's handler may still wait on it
    }
    ZINToolkit::CloseInterfaceChannel();
    ZINToolkit::MarkInterfaceThread(false);
    timeEndPeriod(kTimerResolutionMs);
  }
}

int ZINInteractiveApplication::Run() {
  if (runningLoopEnds != nullptr) {
    return 0;
  }
  if (destroyCount_ == 0) {
    bool ends = false;
    runningLoopEnds = &ends;
    ZINToolkit::Pump(ZINToolkit::Clock::time_point::max(), nullptr, &ends);
    runningLoopEnds = nullptr;
  }
  // The process may end once this returns.
  PumpWhileWorkIsPending();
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
