// SPDX-License-Identifier: MIT
// The termination signals (SIGTERM, SIGINT, SIGHUP) carried into the interface thread's event loop
// through a pipe, so that they end the session as the system's end of session does instead of
// killing the process where it stands. POSIX only; the interface thread only.
#pragma once

namespace ZINToolkit {

// Catches each of the three signals whose disposition is the default (a signal the process was
// started ignoring, as under nohup, or that the host handles itself is left as it is). The first
// one caught writes its number to the pipe and gives all three their default back, so that a
// second signal ends the process as it would have without us. Gives the pipe's read end for the
// event loop to watch, or -1 when nothing could be installed.
int InstallTerminationSignals();
// Puts back what was there before.
void RemoveTerminationSignals();
// The signal that arrived, read from the pipe without waiting; 0 when none did.
int TakeTerminationSignal();

}  // namespace ZINToolkit
