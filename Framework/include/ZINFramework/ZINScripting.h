// SPDX-License-Identifier: MIT
// Scripting and inspection of the toolkit, for the host's scripted acts and for tests: find a
// widget by its toolkit name, act on it through the real Qt signal paths, run the event loop, look
// at the widget tree, observe the toolkit's events, and make the framework allocator fail on
// demand.
// Interface thread only, unless a function says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ZINFramework/ZINExport.h"

class ZINDialog;

namespace ZINScript {

// The live dialog object named `name` (dialogs, widgets, notices), the most recent when several
// have that name; null when there is none.
ZINFW_EXPORT ZINDialog* Find(const char* name);

// The keys KeyPress takes. The numbers are Qt's key codes, which the Qt backend passes through as
// they are and the Win32 backend maps to virtual keys.
enum Key : int {
  kSpace = 0x20,
  kEscape = 0x01000000,
  kTab = 0x01000001,
  kBackspace = 0x01000003,
  kReturn = 0x01000004,
  kEnter = 0x01000005,  // the keypad's
  kInsert = 0x01000006,
  kDelete = 0x01000007,
  kHome = 0x01000010,
  kEnd = 0x01000011,
  kLeft = 0x01000012,
  kUp = 0x01000013,
  kRight = 0x01000014,
  kDown = 0x01000015,
  kPageUp = 0x01000016,
  kPageDown = 0x01000017,
};

// Each gives true when there was such an object and the act was done.
ZINFW_EXPORT bool Press(const char* name);    // clicks a push button (QAbstractButton::click)
ZINFW_EXPORT bool Toggle(const char* name);   // clicks a check button
ZINFW_EXPORT bool Close(const char* name);    // a close event on a window, as the title bar gives
ZINFW_EXPORT bool Dismiss(const char* name);  // the OK of a shown notice
// A key press and release to the widget or window, as the keyboard gives them. `key` is a Key
// below, or a digit or capital letter by its character code ('0'..'9', 'A'..'Z'); the Win32
// backend gives false for any other code, having no key to press for it.
ZINFW_EXPORT bool KeyPress(const char* name, int key);

// Types `text` into the editor `name` as the keyboard would, through the same paths as KeyPress:
// the editor takes the focus (as a click gives it), then each character is one key press, '\n'
// the Enter key and '\t' the Tab key; a character beyond the first plane is one key press that
// gives its surrogate pair. An editable editor takes what its limit lets in. False when there is
// no editor of that name.
ZINFW_EXPORT bool Type(const char* name, const std::u16string& text);

// The toolkit name of the widget that has the keyboard focus in the top-level window `name`: the
// one a key typed into that window goes to. Empty when none of its widgets has it.
ZINFW_EXPORT std::string FocusName(const char* name);

// Activates the link of the shown notice `name`, or of the link label `name`, from the keyboard:
// the focus moves to it as Tab moves it, then Enter is pressed on it. False when no such notice is
// shown, no such label is shown, or it has no link.
ZINFW_EXPORT bool ActivateLink(const char* name);

// Acts on `name`: press a push button, toggle a check button, dismiss a notice, or, for "close",
// ask the top-level dialog's window to close, as another program's request does (on Windows a
// WM_CLOSE): a notice the window shows is dismissed first. What the host's --act does. False when
// nothing of that name exists.
ZINFW_EXPORT bool Act(const char* name);

// What a test or the host may look at.
struct WidgetInfo {
  bool exists = false;
  std::string className;  // "ZINDlgPushButton", ...
  std::string name;
  std::u16string title;          // window title, label or button text, or an editor's text
  std::uint32_t checkState = 0;  // ZINDlg::kChecked / kUnchecked for a check button, else 0
  bool sensitive = false;
  bool visible = false;    // shown on screen (the widget and all its parents)
  bool isDefault = false;  // the push button Enter presses
  bool placed = false;     // has a grid cell
  int row = -1, column = -1, columnsSpanned = 0, rowsSpanned = 0;
  std::uint32_t justification = 0;
  int visibleWidth = 0, visibleHeight = 0;  // editors: characters and lines
  bool readOnly = false;                    // editors: the person cannot type into it
  bool hasIcon = false;                     // labels
  std::uint64_t progressDone = 0;           // progress bars: SetProgress's figures
  std::uint64_t progressTotal = 0;          // 0: busy
  std::u16string text;                      // notices: the text of the latest display
  std::u16string link;  // notices: the link under it; link labels: the link's text; empty: none
  // Where it stands in its window's client area, in the window's pixels; a window: its client
  // area's size at 0, 0. All 0 without a native widget.
  int x = 0, y = 0, width = 0, height = 0;
  // Editors: the pixels the whole text needs on one line in the editor's font (the caret after
  // it included), and the width the editor gives its text; the text shows whole when the first
  // is not above the second.
  int textWidth = 0, textRoom = 0;
};
ZINFW_EXPORT WidgetInfo Inspect(const char* name);

// The widget tree of the top-level dialog `name` as a JSON object: the dialog and every widget in
// creation order with class, name, title, state, sensitivity, visibility and grid cell.
ZINFW_EXPORT std::string DescribeTree(const char* name);

// Grabs the top-level dialog `name` into a PNG file. False when there is no such dialog or the
// file cannot be written.
ZINFW_EXPORT bool GrabPng(const char* name, const char* file);
// The same grab as the bytes of a PNG file, for a caller that writes them itself. False, with
// `png` left alone, when there is no such dialog or it cannot be drawn.
ZINFW_EXPORT bool GrabPngData(const char* name, std::string* png);

// Runs the event loop for `ms` milliseconds.
ZINFW_EXPORT void RunFor(int ms);
// Runs the event loop until `done` holds or `timeoutMs` has passed; gives the last value of done.
ZINFW_EXPORT bool RunUntil(const std::function<bool()>& done, int timeoutMs);
// Runs `action` on the interface thread from the event loop after `delayMs`, never earlier and
// later only by what keeps the loop busy (also in a nested loop, while a notice is up). Any thread.
ZINFW_EXPORT void Post(int delayMs, std::function<void()> action);

// Toolkit events, delivered on the interface thread as they happen.
enum class EventKind {
  kTitleApplied,          // a title reached its widget (also those set from another thread)
  kDestructionRequested,  // the first RequestDelayedDestruction of an object
  kDestroyed,             // an object was deleted
  kNoticeShown,           // a notice came up
  kNoticeDismissed,
};
struct Event {
  EventKind kind;
  std::string name;  // the object's toolkit name
  std::string className;
  std::u16string title;  // kTitleApplied
};
using EventObserver = std::function<void(const Event&)>;
// Adds an observer; gives an id for RemoveObserver.
ZINFW_EXPORT int AddObserver(EventObserver observer);
ZINFW_EXPORT void RemoveObserver(int id);

// Live dialog objects (dialogs, widgets, notices) in the process.
ZINFW_EXPORT int LiveObjectCount();

// Makes the n-th next ZINBaseUnknown allocation give null (1: the next one); 0 turns it off. Any
// thread.
ZINFW_EXPORT void FailAllocationAt(int n);

}  // namespace ZINScript
