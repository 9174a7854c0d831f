// SPDX-License-Identifier: MIT
// The one way work reaches the interface thread from other threads. Tasks are handed over under
// a standard mutex and the interface thread is woken by the platform: on Linux through an eventfd
// that a QSocketNotifier watches, so every handover is visible to the thread sanitizer (Qt's own
// cross-thread event posting synchronises inside an uninstrumented Qt and reads as a race); on
// Windows by a message posted to a message-only window.
#pragma once

#include <chrono>
#include <functional>

namespace ZINToolkit {

// True once the host's platform application exists (and until it goes). Any thread.
bool ApplicationExists();

// Opens the channel; interface thread, once the application exists. Later calls do nothing.
void OpenInterfaceChannel();
// Closes it; what is still queued is dropped. Interface thread, before the application goes.
void CloseInterfaceChannel();

// Runs `task` on the interface thread from its event loop, nested loops included, after every
// task handed over before it. Any thread. False (and `task` dropped) when the channel is closed.
bool RunOnInterfaceThread(std::function<void()> task);

// Runs `task` on the interface thread from its event loop, nested loops included, no earlier than
// `delay` after the call. Any thread. False (and `task` dropped) without an application, or from
// another thread when the channel is closed.
bool RunOnInterfaceThreadAfter(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace ZINToolkit
