// SPDX-License-Identifier: MIT
// 3264 bytes -> a dialog built on them as its record, a decision taken, the dialog torn down.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Countdown.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINApplication.h"
#include "ZINFramework/ZINScripting.h"

namespace {
// Set by the observer below and cleared before each dialog; it is how an input learns that its
// dialog is gone.
bool destroyed = false;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_record";
  static char* argv[] = {name, nullptr};
  // Made on the first input only, as a process can hold just one Qt application. The platform
  // variable has to be set before the constructor runs, since Qt picks its platform there.
  static ZINInteractiveApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto* app = new ZINInteractiveApplication(argc, argv);
    ZINScript::AddObserver([](const ZINScript::Event& e) {
      if (e.kind == ZINScript::EventKind::kDestroyed && e.name == "QRVSysWatchDogSendReportCmd") {
        destroyed = true;
      }
    });
    return app;
  }();
  (void)application;
  static ScopedTempDir dir;
  static ScopedEnv tmp("TMPDIR", dir.path());
  static ScopedEnv trace("QRVSYS_TRACE_FILE", dir.Join("trace.log"));
  static ScopedEnv plugins("QRVSYS_PLUGIN_PATH", QRVSYS_TEST_PLUGIN_DIR);
  static ScopedEnv open("QRVSYS_OPEN_COMMAND", "/bin/true");
  static ScopedEnv test("PLX_ODT_TMP", "");

  // One byte more than the record is needed, for the decision: a last byte of 6 gives 6 % 4 = 2,
  // "close".
  if (size < sizeof(SendReportRecord) + 1) {
    return 0;
  }
  SendReportRecord record;
  // Copied, not cast, because the input is const and need not be aligned for the record.
  std::memcpy(&record, data, sizeof record);
  const std::uint8_t decision = data[sizeof record] % 4;
  // Both flags outlive an input, so they are reset before the dialog is made.
  countdownCancelled.store(0);
  destroyed = false;
  if (new QRVSysWatchDogSendReportCmd(&record) == nullptr) {
    return 0;
  }
  static const char* const kActs[] = {"SendReportNO", "SendReportYES", "close", "PreviewContent"};
  ZINScript::Act(kActs[decision]);
  // An act that leaves the dialog up is followed by "close".
  if (!destroyed) {
    ZINScript::Act("close");
  }
  // The dialog was given the address of a record on this stack frame, so its end is awaited before
  // returning.
  ZINScript::RunUntil([] { return destroyed; }, 5000);
  if (!destroyed) {
    std::abort();  // a dialog that never ends is a bug
  }
  return 0;
}
