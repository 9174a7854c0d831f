// SPDX-License-Identifier: MIT
// The Win32 side of a toolkit object: each object owns one window (a dialog window for dialogs
// and notices, a control for the widgets), and the toolkit's own message loop. Included by
// ZINDialogPrivate.h on the Windows build only.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

class ZINDialog;
class ZINDialogPrivate;

class ZINNativeWidget {
 public:
  HWND hwnd = nullptr;
  int controlId = 0;  // a control's id in its dialog
  bool hiddenByUser = false;
  std::function<void()> closeRequest;  // dialogs
  // Dialogs and notices: the message font the window and its controls use, and whether the
  // toolkit made it (and so deletes it).
  HFONT font = nullptr;
  bool ownsFont = false;
  int nextControlId = 100;  // above IDOK and IDCANCEL
  HWND defaultButton = nullptr;
  bool positioned = false;  // placed on its screen once
  // The key guard of a dialog: decision keys are ignored until this long after it appeared.
  std::chrono::steady_clock::time_point shownAt{};
  bool guardStarted = false;
  int guardMs = 0;
  HICON icon = nullptr;      // owned; the icon a label, button or window shows
  bool linkControl = false;  // a link label made as the system's link control
  // Notices: the text and button windows inside, and the state of a display.
  HWND noticeIcon = nullptr;
  HWND noticeText = nullptr;
  HWND noticeOk = nullptr;
  HWND noticeLink = nullptr;    // a SysLink under the text, hidden without a link
  HICON noticeImage = nullptr;  // owned
  bool dismissed = false;
  bool displaying = false;
  bool tearingDown = false;  // the object is being deleted
};

namespace ZINToolkit {

using Clock = std::chrono::steady_clock;

// The framework's own module, which its window classes and dialogs belong to.
HMODULE ThisModule();

// The dots per inch of the screen `window` is on; the system's when it has none.
UINT DpiOf(HWND window);

// Makes the calling thread the interface thread (the application was made on it), or none.
void MarkInterfaceThread(bool exists);

// Runs the interface thread's messages and timers until `deadline`, until `*done` holds or
// until `*stop` is raised (each may be null); gives the last value of done.
bool Pump(Clock::time_point deadline, const std::function<bool()>* done, const bool* stop);
// What the loop does with each message: the key guard, Enter for the default button, the dialog
// manager's keyboard navigation (IsDialogMessage), then the window's own procedure.
void ProcessMessage(MSG& message);

// Timers of the interface thread, run by every loop of it in the order of their times (and of
// their adding, for equal times). Interface thread only.
void AddTimer(Clock::time_point due, std::function<void()> action);
void RunDueTimers();
// The time the next timer is due, or Clock::time_point::max() when there is none.
Clock::time_point NextTimerDue();
// The message-only window of the interface channel, null while it is closed.
HWND ChannelWindow();

// The session ends (WM_ENDSESSION): the application's EndSession, then the interface thread's
// loop runs until every top-level dialog has gone, since the system may end the process as soon
// as the message is answered. Not while a notice's loop is below: it must return first.
void EndSessionAndWait();

// Lays out the dialog that `object` belongs to and resizes its window to fit.
void Relayout(ZINDialog* object);
// The top-level dialog or notice whose window is `root`, or null.
ZINDialog* ToolkitWindowOf(HWND root);
// The object whose window is `hwnd`, or null.
ZINDialog* ObjectOf(HWND hwnd);
// Sends the toolkit's activation of a push or check button: the WM_COMMAND BN_CLICKED its
// dialog gets from a click.
void Activate(ZINDialog* button);

// Lays out the dialog or notice `window` and all its controls in the direction of the catalog
// language in use: mirrored (WS_EX_LAYOUTRTL, with right-to-left reading) for a language written
// from right to left. The grid's own coordinates then run from the right edge, so that its first
// column lies to the right. A control made later in a mirrored window is made mirrored.
void ApplyCatalogDirection(ZINDialogPrivate* window);
// The extended styles that a control made now in `window` takes for its direction.
DWORD DirectionStyles(HWND window);

// Makes a notice's icon, text and OK button in its window.
void MakeNoticeControls(ZINDialogPrivate* d);

// The system's icon `which` (IDI_INFORMATION, ...) drawn for `size` pixels, never a smaller one
// blown up where the system has it that large; owned by the caller (DestroyIcon). Null when there
// is none.
HICON LoadSystemIcon(const wchar_t* which, int size);

// The dialog's base units in pixels for its font (average character width, character height),
// as MapDialogRect computes them: 4 horizontal and 8 vertical dialog units.
SIZE BaseUnits(HWND window, HFONT font);

}  // namespace ZINToolkit
