// SPDX-License-Identifier: MIT
// The process asked to end from outside while the dialog is up: a termination signal, the end of
// the session. Nobody decided, so nothing is decided: nothing new is sent, the remembered choice
// and the record's status stay as they are, and the dialog goes, taking its preview with it. A
// send already on its way is the user's decision: it is stopped and kept for a later attempt, as
// a close during a send has it, and the dialog then finishes as after that close.
#include "Countdown.h"
#include "QRVSysWatchDogSendReportCmd.h"

void QRVSysWatchDogSendReportCmd::OnSessionEnd(ZINCommand*, ZINNotification*, void*) {
  if (sessionEnding) {
    return;
  }
  sessionEnding = true;
  if (!decided) {
    // No decision may follow: a timeout on its way, a press or a close does nothing now.
    decided = true;
    RaiseCountdownCancelled();
    GreyDecisionButtons();
    StopPreviewExtraction();
    if (trace != nullptr) {
      trace->Info("The session ends: the dialog closes without a decision");
    }
    RequestDelayedDestruction();
    return;
  }
  // Nobody is left to read an outcome: the window goes as soon as its work is over.
  outcomeWanted = false;
  if (outcomeShown) {
    EndOutcome(false);
    return;
  }
  if (KeepSendForLater() && trace != nullptr) {
    trace->Info("The session ends: the send is stopped and the report kept for a later attempt");
  }
  // Otherwise Finish has run or is running (the analysis): the window goes when it is over.
}
