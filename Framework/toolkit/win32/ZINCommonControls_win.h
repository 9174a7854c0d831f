// SPDX-License-Identifier: MIT
// The common controls of version 6 (the system's visual style, the link control) for every window
// the toolkit makes, whatever the manifest of the program that loaded it says: the framework's
// own manifest (resource 2 of ZINFramework.dll) is made an activation context once, and activated
// while the toolkit makes its windows and registers the controls' classes. Windows only; any
// thread.
#pragma once

#include <windows.h>

class ZINCommonControlsScope {
 public:
  // Activates the framework's context for this thread until the object goes; nothing when it
  // could not be made (the program's own context is then in effect, as it always was).
  ZINCommonControlsScope();
  ~ZINCommonControlsScope();
  ZINCommonControlsScope(const ZINCommonControlsScope&) = delete;
  ZINCommonControlsScope& operator=(const ZINCommonControlsScope&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};
