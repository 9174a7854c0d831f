// SPDX-License-Identifier: MIT
// Work the process must finish before it ends, run on threads of its own so that the interface
// thread never waits for it (the removal of a large folder). The host's interactive application
// waits for all of it: Run() keeps its event loop going until the work is done before it returns,
// the application's destructor waits for what is left, and on Windows the end of the session
// waits too. A host needs no call of its own for it.
#pragma once

#include <functional>

#include "ZINFramework/ZINExport.h"

class ZINCORE_EXPORT ZINThrPendingWork {
 public:
  // Runs `work` on a new thread named `name` (cut to 15 bytes). When the system cannot make a
  // thread, runs it at once on the calling thread, so that it is never left undone. Any thread.
  static void Start(const char* name, std::function<void()> work);
  // True while work that was started has not returned. Any thread.
  static bool IsPending();
  // Returns once every work started before or during the call has returned, its thread joined.
  // Any thread but a work's own.
  static void WaitAll();

  ZINThrPendingWork() = delete;
};
