// SPDX-License-Identifier: MIT
// Restarting the vendor's application once a crash dialog has ended: only when the person pressed
// Send Report or Do Not Send with Restart ticked (never after the countdown's own decision or a
// window close, so that an application that crashes as it starts is never restarted by nobody),
// and at most once in ten minutes for the same program.
#include <ctime>
#include <string>

#include "ProgramStart.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "RestartStamps.h"

void QRVSysWatchDogSendReportCmd::StartRestart() {
  if (vendor == nullptr || vendor->restart.empty() || !personDecided || !IsChecked(restartCheck)) {
    return;
  }
  const std::string& program = vendor->restart[0];
  RestartStamps stamps;
  std::string why;
  if (!stamps.Open(why)) {
    if (trace != nullptr) {
      trace->Warning("Application not restarted: '%s': its restarts cannot be counted in '%s': %s",
                     program.c_str(), stamps.folder().c_str(), why.c_str());
    }
    return;
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::optional<std::int64_t> last = stamps.Last(program);
  if (last && RestartStamps::TooSoon(*last, now)) {
    if (trace != nullptr) {
      trace->Warning("Application not restarted: '%s' was restarted less than 10 minutes ago",
                     program.c_str());
    }
    return;
  }
  // Counted before it starts: a restart that cannot be counted cannot be held to the interval.
  if (!stamps.Record(program, now, why)) {
    if (trace != nullptr) {
      trace->Warning("Application not restarted: '%s': its restarts cannot be counted in '%s': %s",
                     program.c_str(), stamps.folder().c_str(), why.c_str());
    }
    return;
  }
  if (!StartProgram(vendor->restart, why)) {
    // A program that did not start was not restarted: the count is as it was.
    std::string ignored;
    if (last) {
      stamps.Record(program, *last, ignored);
    } else {
      stamps.Forget(program);
    }
    if (trace != nullptr) {
      trace->Warning("Application not restarted: '%s' could not be started: %s", program.c_str(),
                     why.c_str());
    }
    return;
  }
  if (trace != nullptr) {
    trace->Info("Application restarted: '%s'", program.c_str());
  }
}
