// GoogleTest main for every test executable: the host's interactive application exists before any
// test, on Qt's offscreen platform, as it does in the watchdog.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <cstdlib>

#include "ZINFramework/ZINApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  ZINInteractiveApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  // Qt paints with threads of its global pool; they are finished and freed here, while the
  // application still exists, rather than left to the end of the process.
  QThreadPool::globalInstance()->waitForDone();
  return result;
}
