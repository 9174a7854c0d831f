// The one way work reaches the interface thread from other threads. Tasks are handed over under
// a standard mutex and the interface thread is woken through an eventfd that a QSocketNotifier
// watches, so every handover is visible to the thread sanitizer (Qt's own cross-thread event
// posting synchronises inside an uninstrumented Qt and reads as a race).
#pragma once

#include <functional>

namespace ZINToolkit {

// Opens the channel; interface thread, once a Qt application exists. Later calls do nothing.
void OpenInterfaceChannel();
// Closes it; what is still queued is dropped. Interface thread, before the Qt application goes.
void CloseInterfaceChannel();

// Runs `task` on the interface thread from its event loop, nested loops included, after every
// task handed over before it. Any thread. False (and `task` dropped) when the channel is closed.
bool RunOnInterfaceThread(std::function<void()> task);

}  // namespace ZINToolkit
