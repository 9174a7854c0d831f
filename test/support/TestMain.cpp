// SPDX-License-Identifier: MIT
// GoogleTest main for every test executable: the host's interactive application exists before any
// test, on Qt's offscreen platform, as it does in the watchdog.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <cstdlib>

#include "ScopedTempDir.h"
#include "ZINFramework/ZINApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The reference plug-ins keep sent records and pending reports in the state folder: a test
  // process has its own, never the user's, and hosts it starts inherit it.
  const ScopedTempDir state;
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  ZINInteractiveApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  // Qt paints with threads of its global pool; they are finished and freed here, while the
  // application still exists, rather than left to the end of the process.
  QThreadPool::globalInstance()->waitForDone();
  return result;
}
