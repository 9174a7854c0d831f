// SPDX-License-Identifier: MIT
// GoogleTest main for the test executables of the Windows build that need the toolkit: the host's
// interactive application exists before any test, as it does in the watchdog.
#include <gtest/gtest.h>

#include "ZINFramework/ZINApplication.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ZINInteractiveApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
