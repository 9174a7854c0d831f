// SPDX-License-Identifier: MIT
// The platform side of a toolkit object, and the toolkit's process-wide bookkeeping (registry of
// live objects, observers). What every backend shares is here; each backend adds its native
// widget (ZINNativeWidget) and defines the members marked "backend". Interface thread only, unless
// a function says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINScripting.h"

class ZINApplication;
class ZINDialog;
class ZINString;

// The kinds of toolkit objects; each maps to one native widget class.
enum class ZINWidgetKind {
  kDialog,
  kLabel,
  kEditor,
  kCheckButton,
  kPushButton,
  kNotify,
  kProgressBar
};

// The icons of the notices, which ZINDialog::SetIconName takes by their framework names; each
// backend shows each as its platform's own.
enum class ZINNoticeIcon { kInformation, kWarning, kError, kQuestion };

#if defined(_WIN32)
#include "win32/ZINNativeWidget_win.h"
#else
#include "qt/ZINNativeWidget_qt.h"
#endif

class ZINDialogPrivate : public ZINNativeWidget {
 public:
  ZINDialogPrivate(ZINWidgetKind kind, const char* className, ZINDialog* parent,
                   const std::string& name, std::uint64_t style);
  ~ZINDialogPrivate();
  ZINDialogPrivate(const ZINDialogPrivate&) = delete;
  ZINDialogPrivate& operator=(const ZINDialogPrivate&) = delete;

  // Backend: makes the native widget inside `parent`'s, and destroys it.
  void CreateNative(ZINDialog* parent);
  void DestroyNative();
  // Backend: drops whatever the platform still has queued for the object.
  void DropQueued();
  // Backend: puts the title on the widget the way its kind shows one.
  void ApplyTitle(const std::u16string& title);
  // Backend: what the native widget says.
  bool HasNative() const;
  bool NativeShown() const;  // on screen: the widget and all its parents are shown
  bool NativeEnabled() const;
  bool NativeIsDefault() const;  // a push button that Enter presses
  // Backend: the native widget's place in its window's client area (a window: its client area's
  // size); false without one.
  bool NativeGeometry(int* x, int* y, int* width, int* height) const;
  // Backend, editors: the pixels the whole text needs on one line in the editor's font, the
  // caret after it included, and the width the editor gives its text; false without a native
  // editor.
  bool NativeTextFit(const std::u16string& text, int* needed, int* room) const;
  // Backend: a window's close request (title bar, Escape) goes to `request`; empty to stop.
  void SetCloseRequest(std::function<void()> request);
  // Backend: runs `task` on the interface thread later, when the interface channel is closed.
  void QueueWithoutChannel(std::function<void()> task);
  // Backend, notices: puts `text` in the notice, and noticeLinkText as a link under it (a
  // keyboard stop of its own, whose activation runs onNoticeLink), sized and set in the
  // catalog's direction, ready to be shown.
  void PrepareNotice(const std::u16string& text);
  // Backend, notices: shows the notice modal over its owner and runs the interface thread's loop
  // until it is dismissed; it is hidden again when this returns.
  void RunNotice();
  // Backend, notices: while the notice is displayed, dismisses it as its OK does; RunNotice then
  // returns.
  void EndNotice();

  // Notes the cell of its parent's grid that the object now stands in.
  void RecordCell(int row, int column, int columnsSpanned, int rowsSpanned,
                  std::uint32_t justification);

  // An editor the person can type into.
  bool Editable() const {
    return kind == ZINWidgetKind::kEditor && (style & ZINDlgEditor::kEditable) != 0;
  }

  ZINWidgetKind kind;
  const char* className;  // a literal: "ZINDlgPushButton", ...
  std::string name;
  std::uint64_t style;
  std::uint64_t sequence;            // creation order across the process
  std::vector<ZINDialog*> children;  // in creation order; owned
  int modalDepth = 0;                // > 0 while a notice runs its own loop

  bool placed = false;
  int row = -1, column = -1, columnsSpanned = 0, rowsSpanned = 0;
  std::uint32_t justification = 0;
  int visibleWidth = 0, visibleHeight = 0;
  bool hasIcon = false;
  int wrapWidth = 0;  // labels: the text wraps at this many average characters; 0 never
  // Link labels: the title whose units [linkFrom, linkFrom + linkLength) are the link, and what
  // the backend calls when the person activates it.
  std::u16string linkTitle;
  std::size_t linkFrom = 0, linkLength = 0;
  std::function<void()> onLabelLink;
  // The link's part of `title` when it is the title the link was given for.
  bool LinkOf(const std::u16string& title, std::size_t* from, std::size_t* length) const {
    if (linkLength == 0 || title != linkTitle) {
      return false;
    }
    *from = linkFrom;
    *length = linkLength;
    return true;
  }
  // Editable editors: the backend calls it when the person has changed the text, never while
  // settingText is raised (the toolkit itself puts a text in).
  std::function<void()> onUserEdit;
  bool settingText = false;
  std::u16string noticeShownText;      // notices: the text of the latest display
  std::u16string noticeLinkText;       // notices: the link under the text; empty for none
  std::function<void()> onNoticeLink;  // notices: the link was activated
  bool focusWhenSensitive = false;     // had the keyboard when it was greyed
  // Top-level dialogs: sends the window's close notification; empty once the window is going.
  std::function<void()> notifyClose;
  // Top-level dialogs: a close reached the window while a notice of it was up; it follows the
  // notice.
  bool closeAfterNotice = false;
  // Top-level dialogs: sends the window's session-end notification; empty once the window is
  // going. As with a close, an end of the session that came while a notice was up follows it.
  std::function<void()> notifySessionEnd;
  bool sessionEndAfterNotice = false;
};

namespace ZINToolkit {

// Backend: the interface thread: the thread of the application (any thread when there is none).
bool OnInterfaceThread();

// Live toolkit objects in creation order.
void Register(ZINDialog* object);
void Unregister(ZINDialog* object);
const std::vector<ZINDialog*>& LiveObjects();

// The live object `name` when it is of `kind`, else null.
ZINDialog* FindOfKind(const char* name, ZINWidgetKind kind);
// The most recent live top-level dialog.
ZINDialog* TopLevelDialog();

// The icon that the first non-empty name among `name`..`name4` names; none when that name is no
// icon's or every name is empty.
std::optional<ZINNoticeIcon> NoticeIconNamed(const ZINString& name, const ZINString& name2,
                                             const ZINString& name3, const ZINString& name4);

void Emit(ZINScript::EventKind kind, const std::string& name, const std::string& className,
          const std::u16string& title = {});

// Backend: tab order of `parent`'s placed children: by row, then column.
void UpdateTabOrder(ZINDialog* parent);

// Backend: names each placed editor and progress bar of `window` for screen readers: by the text
// label a sighted user reads as its caption (to its left in its row, else just above it), else by
// the window's title.
void NameFields(ZINDialog* window);

// Backend: before a window is shown: lays it out and names its fields.
void PrepareWindow(ZINDialog* window);

// The text label a sighted user reads as the caption of `field` among `window`'s children: in
// its row to its left (the nearest), else in the row above, starting in the same column.
ZINDialog* CaptionOf(ZINDialog* window, const ZINDialogPrivate* field);

// A close reached the top-level dialog `window` (a program's request, the host's script, Escape;
// a window manager's close stays held back while a modal notice of the window is up): the window
// hears of it now, or, while a notice of its own is displayed, that notice is dismissed and the
// window hears of the close once the notice is gone. A close never waits behind a notice that
// nobody may be left to dismiss.
void RequestWindowClose(ZINDialog* window);
// Backend: asks the window `window` to close, as another program's request to close it does (on
// Windows a WM_CLOSE), which a modal notice of the window does not hold back. False when the
// window has no native side.
bool SendCloseRequest(ZINDialog* window);
// The display of `notice` has ended: a close or an end of the session of its window that waited
// for it follows, queued, so that whatever showed the notice returns first.
void NoticeEnded(ZINDialog* notice);
// The session ends for the top-level dialog `window`: it hears of it now, or, while a notice of
// its own is displayed, that notice is dismissed and the window hears of it once the notice is
// gone.
void RequestWindowSessionEnd(ZINDialog* window);

// True while `object`, one of its ancestors or one of its descendants runs a callback or a modal
// loop: deleting it then would pull it from under a running frame.
bool BranchBusy(const ZINDialog* object);

// The host's application `application` is made, over the platform's: the interface channel
// opens, and it is the one ZINApplication::MainApplication() gives.
void BeginApplication(ZINApplication* application);
// `application` goes, before the platform's: the toolkit owns what is left, so every live
// top-level object goes (their children with them), and it is the main application no longer.
void EndApplication(ZINApplication* application);

// In a right-to-left text a count such as "(05)" or "(-1)" would be reordered around the digits
// ("(1-)"), and its parentheses would cling to the neighbouring words: each parenthesised whole
// number is set apart as a left-to-right island (LRI ... PDI), so it reads as written.
std::u16string IsolateCounts(const std::u16string& text);

// A progress bar shows its share in thousandths of the total: the native bars count in int.
constexpr int kProgressSteps = 1000;
// `done` of `total` (not 0) in those steps; done past the total is a full bar.
int ProgressStep(std::uint64_t done, std::uint64_t total);

// An identifier field's columns: this many of them show a whole canonical identifier, 32
// hexadecimal digits in groups of 8-4-4-4-12.
constexpr int kIdentifierColumns = 30;
// The digits an identifier is written with, in either case.
inline constexpr char16_t kIdentifierDigits[] = u"0123456789abcdefABCDEF";
// The canonical identifier written with `digit` throughout: with the widest digit of a font, the
// widest identifier it sets.
std::u16string IdentifierOf(char16_t digit);
// The width of an identifier field's column, in pixels, for a font that sets the widest
// identifier `identifierWidth` pixels wide: a thirtieth of that and of the caret after it, and
// never below the font's average character.
int IdentifierColumnWidth(double identifierWidth, int averageCharWidth);

// How long after a dialog appeared its decision keys are ignored (QRVSYS_KEY_GUARD_MS, else a
// second).
int KeyGuardMs();

}  // namespace ZINToolkit
