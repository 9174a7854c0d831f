// SPDX-License-Identifier: MIT
// The Win32 backend as Windows shows it: the window classes and styles of the controls, the
// layout in dialog units that follows the font, the dialog manager's default button, the keys
// through the dialog manager, the message-only window under many posting threads, the grab, and
// per-monitor DPI awareness from the manifest.
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ToolkitTestFixture.h"
#include "ZINCommonControls_win.h"
#include "ZINDialogPrivate.h"
#include "ZINDialogTestFixture.h"
#include "ZINFramework/ZINDlgCheckButton.h"
#include "ZINFramework/ZINDlgEditor.h"
#include "ZINFramework/ZINDlgLabel.h"
#include "ZINFramework/ZINDlgNotify.h"
#include "ZINFramework/ZINDlgProgressBar.h"
#include "ZINFramework/ZINDlgPushButton.h"
#include "ZINFramework/ZINMsgCatalog.h"
#include "ZINFramework/ZINThrMessageQueue.h"

namespace {

// The root manifest of the thread's active activation context, and whether it binds the common
// controls of version 6.
struct ActiveContext {
  std::wstring rootManifest;
  bool commonControls6 = false;
};

ActiveContext ActiveContextNow() {
  ActiveContext found;
  SIZE_T needed = 0;
  QueryActCtxW(QUERY_ACTCTX_FLAG_USE_ACTIVE_ACTCTX, nullptr, nullptr,
               ActivationContextDetailedInformation, nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed);
  if (needed == 0 ||
      !QueryActCtxW(QUERY_ACTCTX_FLAG_USE_ACTIVE_ACTCTX, nullptr, nullptr,
                    ActivationContextDetailedInformation, buffer.data(), buffer.size(), &needed)) {
    return found;
  }
  const auto* details =
      reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(buffer.data());
  if (details->lpRootManifestPath != nullptr) {
    found.rootManifest = details->lpRootManifestPath;
  }
  for (DWORD index = 1; index <= details->ulAssemblyCount; ++index) {
    DWORD i = index;
    needed = 0;
    QueryActCtxW(QUERY_ACTCTX_FLAG_USE_ACTIVE_ACTCTX, nullptr, &i,
                 AssemblyDetailedInformationInActivationContext, nullptr, 0, &needed);
    std::vector<unsigned char> assembly(needed);
    if (needed == 0 || !QueryActCtxW(QUERY_ACTCTX_FLAG_USE_ACTIVE_ACTCTX, nullptr, &i,
                                     AssemblyDetailedInformationInActivationContext,
                                     assembly.data(), assembly.size(), &needed)) {
      continue;
    }
    const auto* info =
        reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(assembly.data());
    const std::wstring identity = info->lpAssemblyEncodedAssemblyIdentity != nullptr
                                      ? info->lpAssemblyEncodedAssemblyIdentity
                                      : L"";
    if (identity.find(L"Microsoft.Windows.Common-Controls") != std::wstring::npos &&
        identity.find(L"6.0") != std::wstring::npos) {
      found.commonControls6 = true;
    }
  }
  return found;
}

// The root manifest of the active context each time a window of this thread is made.
std::vector<ActiveContext>& ContextsAtCreation() {
  static std::vector<ActiveContext> contexts;
  return contexts;
}

LRESULT CALLBACK RecordCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    ContextsAtCreation().push_back(ActiveContextNow());
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The toolkit makes its windows in the framework's own activation context (its library's
// manifest), so that a program without the common controls of version 6 in its manifest still
// gets them, the link control among them; afterwards the program's own context is back.
TEST(ToolkitCommonControlsTest, windowsAreMadeInTheFrameworksOwnContext) {
  const ActiveContext before = ActiveContextNow();
  ContextsAtCreation().clear();
  HHOOK hook = SetWindowsHookExW(WH_CBT, RecordCreation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  auto* window = new ZINDlgDialog(nullptr, ZINString("ContextWindow"), 0x44001);
  auto* button = new ZINDlgPushButton(window, ZINString("ContextButton"), 0);
  auto* notice = new ZINDlgNotify(window, ZINString("ContextNotice"), 0x100200);
  UnhookWindowsHookEx(hook);
  (void)button;
  (void)notice;
  ASSERT_GE(ContextsAtCreation().size(), 3u);  // the window, the button, the notice and its parts
  for (const ActiveContext& context : ContextsAtCreation()) {
    EXPECT_NE(context.rootManifest.find(L"ZINFramework.dll"), std::wstring::npos)
        << std::string(context.rootManifest.begin(), context.rootManifest.end());
    EXPECT_TRUE(context.commonControls6);
  }
  const ActiveContext after = ActiveContextNow();
  EXPECT_EQ(after.rootManifest, before.rootManifest);
  EXPECT_EQ(after.rootManifest.find(L"ZINFramework.dll"), std::wstring::npos);
  delete window;
}

HWND WindowOf(const char* name) {
  ZINDialog* object = ZINScript::Find(name);
  return object != nullptr ? object->GetPrivate()->hwnd : nullptr;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

RECT ClientRectIn(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

class Win32ToolkitTest : public ToolkitDialogTest {};

TEST_F(Win32ToolkitTest, eachObjectIsItsWindowsControlWithItsStyles) {
  struct Case {
    const char* name;  // of a widget kind
    const wchar_t* windowClass;
    DWORD styleSet;  // bits that must be set
  };
  const Case cases[] = {
      {"Label", L"Static", SS_NOPREFIX},
      {"MultiLineEditor", L"Edit", ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP},
      {"SingleLineEditor", L"Edit", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP},
      {"Check", L"Button", BS_AUTOCHECKBOX | WS_TABSTOP},
      {"Button", L"Button", WS_TABSTOP},
      {"Bar", PROGRESS_CLASSW, PBS_MARQUEE},
  };
  const HWND dialog = WindowOf(kDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ClassOf(dialog), L"#32770") << "a dialog of the dialog manager";
  EXPECT_EQ(GetParent(dialog), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(MakeWidget(dialog_.get(), c.name), nullptr);
    const HWND control = WindowOf(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), dialog);
    EXPECT_EQ(ClassOf(control), c.windowClass);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)) & c.styleSet, c.styleSet);
    EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), SendMessageW(dialog, WM_GETFONT, 0, 0))
        << "the dialog's message font";
  }
}

TEST_F(Win32ToolkitTest, titlesAreTheWindowTextsThatScreenReadersRead) {
  auto* label = new ZINDlgLabel(dialog_.get(), "Label", 0);
  auto* button = new ZINDlgPushButton(dialog_.get(), "Button", 0);
  auto* check = new ZINDlgCheckButton(dialog_.get(), "Check", 0);
  dialog_->SetTitle(ZINUnicodeString("Report – Zoë"));
  label->SetTitle(ZINUnicodeString("Uuid"));
  button->SetTitle(ZINUnicodeString("Send & go"));
  check->SetTitle(ZINUnicodeString("Remember Me"));
  EXPECT_EQ(TextOf(WindowOf(kDialog)), L"Report \u2013 Zo\u00eb");
  EXPECT_EQ(TextOf(WindowOf("Label")), L"Uuid");
  EXPECT_EQ(TextOf(WindowOf("Button")), L"Send && go") << "shown as given: no mnemonic";
  EXPECT_EQ(TextOf(WindowOf("Check")), L"Remember Me");
  check->SetState(ZINDlg::kChecked, 0);
  EXPECT_EQ(SendMessageW(WindowOf("Check"), BM_GETCHECK, 0, 0), BST_CHECKED);
  button->SetSensitivity(ZINDlg::kInsensitive);
  EXPECT_FALSE(IsWindowEnabled(WindowOf("Button")));
}

// The base units of `font` as the dialog manager takes them (MapDialogRect): the letters' average
// width, rounded, and the character height.
SIZE BaseUnitsOf(HFONT font) {
  HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE alphabet{};
  GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return SIZE{(alphabet.cx / 26 + 1) / 2, metrics.tmHeight};
}

TEST_F(Win32ToolkitTest, layoutIsInDialogUnitsAndFollowsTheFont) {
  auto* label = new ZINDlgLabel(dialog_.get(), "Label", 0);
  label->SetTitle(ZINUnicodeString("A rather long text that makes its columns wide"));
  label->SetGridConstraints(0, 0, 2, 1, ZINDlg::kFill);
  auto* fill = new ZINDlgPushButton(dialog_.get(), "Fill", 0);
  fill->SetTitle(ZINUnicodeString("OK"));
  fill->SetGridConstraints(1, 0, 2, 1, ZINDlg::kFill);
  auto* left = new ZINDlgPushButton(dialog_.get(), "Left", 0);
  left->SetTitle(ZINUnicodeString("OK"));
  left->SetGridConstraints(2, 0, 1, 1, ZINDlg::kStickLeft);
  auto* right = new ZINDlgPushButton(dialog_.get(), "Right", 0);
  right->SetTitle(ZINUnicodeString("OK"));
  right->SetGridConstraints(2, 1, 1, 1, ZINDlg::kStickRight);
  dialog_->SetVisibility(ZINDlg::kShown);
  const HWND dialog = WindowOf(kDialog);

  struct Case {
    const char* name;
    int pointsTimes10;  // 0: the system's message font
  };
  const Case cases[] = {{"message_font", 0}, {"twice_as_large", 1}};
  LONG firstHeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    HFONT made = nullptr;
    if (c.pointsTimes10 != 0) {
      LOGFONTW logical{};
      GetObjectW(font, sizeof logical, &logical);
      logical.lfHeight *= 2;
      made = CreateFontIndirectW(&logical);
      SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
      font = made;
    }
    const SIZE base = BaseUnitsOf(font);
    const RECT l = ClientRectIn(WindowOf("Label"));
    const RECT f = ClientRectIn(WindowOf("Fill"));
    const RECT b = ClientRectIn(WindowOf("Left"));
    const RECT r = ClientRectIn(WindowOf("Right"));
    EXPECT_EQ(l.left, MulDiv(7, base.cx, 4)) << "the margin: 7 dialog units";
    EXPECT_EQ(l.top, MulDiv(7, base.cy, 8));
    EXPECT_EQ(f.bottom - f.top, MulDiv(14, base.cy, 8)) << "a button is 14 units high";
    EXPECT_EQ(b.right - b.left, MulDiv(50, base.cx, 4)) << "and at least 50 wide";
    EXPECT_EQ(f.top - l.bottom, MulDiv(4, base.cy, 8)) << "4 units between rows";
    EXPECT_EQ(f.left, l.left);
    EXPECT_EQ(f.right, l.right) << "fill stretches across both columns";
    EXPECT_EQ(b.left, f.left) << "stick left";
    EXPECT_EQ(r.right, f.right) << "stick right";
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, l.right + MulDiv(7, base.cx, 4)) << "the dialog fits its grid";
    if (firstHeight == 0) {
      firstHeight = f.bottom - f.top;
    } else {
      EXPECT_GT(f.bottom - f.top, firstHeight * 3 / 2) << "grown with the font";
    }
    if (made != nullptr) {
      // Before the font it names goes.
      SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                   FALSE);
      DeleteObject(made);
    }
  }
}

TEST_F(Win32ToolkitTest, readOnlyEditorsShowTheirLinesAndTextWhole) {
  struct Case {
    const char* name;
    int lines;
  };
  const Case cases[] = {{"four_lines", 4}, {"one_line", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* editor = new ZINDlgEditor(dialog_.get(), c.name, 0xc080000);
    editor->SetVisibleTextWidth(36);
    editor->SetVisibleTextHeight(c.lines);
    editor->SetGridConstraints(c.lines, 0, 1, 1, ZINDlg::kFill);
    editor->SetText(ZINUnicodeString("first line\nsecond line\nthird line"), 0);
    const HWND edit = WindowOf(c.name);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3) << "every line of the text";
    RECT format{};
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(edit);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    EXPECT_EQ((format.bottom - format.top) / metrics.tmHeight, c.lines)
        << "exactly the lines asked for, none cut";
    EXPECT_GE(format.right - format.left, 36 * metrics.tmAveCharWidth);
  }
  // A single-line editor grows to its whole text.
  auto* identifier = new ZINDlgEditor(dialog_.get(), "Identifier", 0x4000000);
  identifier->SetVisibleTextWidth(4);
  identifier->SetGridConstraints(9, 0, 1, 1, ZINDlg::kStickLeft);
  const std::u16string uuid = u"7c9e6679-7425-40de-944b-e07fc1f90ae7";
  identifier->SetText(ZINUnicodeString(uuid), 0);
  const HWND edit = WindowOf("Identifier");
  HDC dc = GetDC(edit);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  SIZE text{};
  GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(uuid.c_str()),
                        static_cast<int>(uuid.size()), &text);
  SelectObject(dc, old);
  ReleaseDC(edit, dc);
  RECT format{};
  SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  EXPECT_GE(format.right - format.left, text.cx);
}

TEST_F(Win32ToolkitTest, theDefaultButtonIsTheDialogManagersDefault) {
  auto* yes = new ZINDlgPushButton(dialog_.get(), "Yes", 0);
  auto* no = new ZINDlgPushButton(dialog_.get(), "No", 0);
  const HWND dialog = WindowOf(kDialog);
  const auto defPush = [](const char* name) {
    return (GetWindowLongPtrW(WindowOf(name), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  };
  ASSERT_EQ(no->SetDefault(true), 0);
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0),
            MAKELONG(GetDlgCtrlID(WindowOf("No")), DC_HASDEFID));
  EXPECT_TRUE(defPush("No"));
  ASSERT_EQ(yes->SetDefault(true), 0);
  EXPECT_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), GetDlgCtrlID(WindowOf("Yes")));
  EXPECT_TRUE(defPush("Yes"));
  EXPECT_FALSE(defPush("No")) << "one default at a time";
  EXPECT_FALSE(ZINScript::Inspect("No").isDefault);
  ASSERT_EQ(yes->SetDefault(false), 0);
  EXPECT_FALSE(defPush("Yes"));
  EXPECT_FALSE(ZINScript::Inspect("Yes").isDefault);
}

TEST_F(Win32ToolkitTest, tabGoesThroughTheGridRowThenColumnAsTheDialogManagerSeesIt) {
  PlaceButtonsOutOfGridOrder(dialog_.get());
  // The label goes just before the editor it captions.
  auto* editor = new ZINDlgEditor(dialog_.get(), "Editor", 0x4000000);
  editor->SetGridConstraints(3, 1, 1, 1, ZINDlg::kFill);
  auto* caption = new ZINDlgLabel(dialog_.get(), "Caption", 0);
  caption->SetTitle(ZINUnicodeString("Identifier:"));
  caption->SetGridConstraints(3, 0, 1, 1, ZINDlg::kStickLeft);
  const HWND dialog = WindowOf(kDialog);
  std::vector<const char*> expected(std::begin(kButtonsInGridOrder), std::end(kButtonsInGridOrder));
  expected.push_back("Editor");
  expected.push_back("A");  // round again
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(GetNextDlgTabItem(dialog, WindowOf(expected[i]), FALSE), WindowOf(expected[i + 1]));
  }
  EXPECT_EQ(GetWindow(WindowOf("Editor"), GW_HWNDPREV), WindowOf("Caption"))
      << "a screen reader names the editor by the label before it";
}

TEST_F(Win32ToolkitTest, otherKeysReachTheControlsThroughTheDialogManagerDuringTheGuard) {
  ScopedEnv guard("QRVSYS_KEY_GUARD_MS", "60000");
  dialog_ = std::make_unique<RecordingDialog>(kDialog);
  auto* editor = new ZINDlgEditor(dialog_.get(), "Editor", 0x4000000);
  editor->SetText(ZINUnicodeString("abc"), 0);
  auto* no = new ZINDlgPushButton(dialog_.get(), "No", 0);
  dialog_->AddAnalyseNotificationCB(no, no->GetPushBActivateNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  dialog_->SetVisibility(ZINDlg::kShown);
  const HWND edit = WindowOf("Editor");
  SendMessageW(edit, EM_SETSEL, 0, 0);
  ASSERT_TRUE(ZINScript::KeyPress("Editor", ZINScript::kEnd));
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(end, 3u) << "End moved the caret";
  ZINScript::KeyPress("No", ZINScript::kSpace);
  ZINScript::RunFor(20);
  EXPECT_TRUE(dialog_->calls.empty());
}

TEST_F(Win32ToolkitTest, theGrabIsThePngOfTheWholeWindow) {
  ScopedTempDir dir;
  const std::string file = dir.Join("shot.png");
  ASSERT_TRUE(GrabShownDialog(dialog_.get(), file));
  const std::string png = ReadFile(file);
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const auto be32 = [&png](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  RECT frame{};
  GetWindowRect(WindowOf(kDialog), &frame);
  EXPECT_EQ(be32(16), static_cast<std::uint32_t>(frame.right - frame.left));
  EXPECT_EQ(be32(20), static_cast<std::uint32_t>(frame.bottom - frame.top));
}

TEST_F(Win32ToolkitTest, aShownDialogTakesNeitherTheForegroundNorTheFocus) {
  const HWND other = CreateWindowExW(0, L"Static", L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                     200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  SetActiveWindow(other);
  ZINScript::RunFor(20);
  const HWND before = GetForegroundWindow();
  auto* button = new ZINDlgPushButton(dialog_.get(), "Button", 0);
  button->SetGridConstraints(0, 0, 1, 1, ZINDlg::kFill);
  dialog_->SetVisibility(ZINDlg::kShown);
  ZINScript::RunFor(50);
  EXPECT_TRUE(IsWindowVisible(WindowOf(kDialog)));
  EXPECT_EQ(GetForegroundWindow(), before);
  EXPECT_NE(GetActiveWindow(), WindowOf(kDialog));
  EXPECT_NE(GetFocus(), WindowOf("Button"));
  DestroyWindow(other);
}

// While its modal notice is up the window takes no title bar's close (its owner is disabled), but
// a WM_CLOSE that reaches it, whoever sent or posted it, dismisses the notice and then reaches the
// window, once.
TEST_F(Win32ToolkitTest, aWmCloseWhileTheNoticeIsUpDismissesItThenReachesTheWindow) {
  dialog_->AddAnalyseNotificationCB(dialog_.get(), dialog_->GetWindCloseNotification(),
                                    &RecordingDialog::OnFirst, nullptr);
  dialog_->SetVisibility(ZINDlg::kShown);
  auto* notice = new ZINDlgNotify(dialog_.get(), "CloseNotice", 0x100200);
  const HWND window = WindowOf(kDialog);
  struct Case {
    const char* name;
    std::function<void()> close;
    bool reaches;
  };
  std::thread sender;
  const Case cases[] = {
      {"title_bar", [window] { SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
      {"posted", [window] { PostMessageW(window, WM_CLOSE, 0, 0); }, true},
      {"sent_from_another_thread",
       [window, &sender] {
         sender = std::thread([window] { SendMessageW(window, WM_CLOSE, 0, 0); });
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_->calls.clear();
    bool noticeUpAfterClose = false;
    bool fallbackRan = false;
    ZINScript::Post(20, [&] { c.close(); });
    // Without the close's dismissal, this dismisses the notice.
    ZINScript::Post(500, [&] {
      noticeUpAfterClose = ZINScript::Inspect("CloseNotice").visible;
      ZINScript::Dismiss("CloseNotice");
      fallbackRan = true;
    });
    EXPECT_EQ(notice->DisplayBlocked(ZINUnicodeString("t"), ZINUnicodeString("n")), 0);
    if (sender.joinable()) {
      sender.join();
    }
    // The fallback dismissal goes by, and a close that reaches the window has reached it: a
    // second delivery, or one that should not come, has had the fallback's time to show.
    ASSERT_TRUE(ZINScript::RunUntil(
        [&] { return fallbackRan && (!c.reaches || !dialog_->calls.empty()); }, kEventWaitMs));
    EXPECT_EQ(noticeUpAfterClose, !c.reaches);
    EXPECT_EQ(dialog_->calls.size(), c.reaches ? 1u : 0u);
    EXPECT_TRUE(IsWindowEnabled(window)) << "the owner takes input again";
  }
}

TEST_F(Win32ToolkitTest, theInformationIconIsTheSystemsAtTheScreensSize) {
  auto* label = new ZINDlgLabel(dialog_.get(), "Icon", 0);
  ASSERT_EQ(label->SetIconName(ZINString("ZQPPopupInfo.png"), ZINString(""), ZINString(""),
                               ZINString(""), 0),
            0);
  label->SetGridConstraints(0, 0, 1, 1, ZINDlg::kFill);
  const HWND control = WindowOf("Icon");
  EXPECT_EQ(GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK, SS_ICON);
  const auto icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetricsForDpi(SM_CXICON, GetDpiForWindow(control)));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // Text again: the icon goes.
  label->SetTitle(ZINUnicodeString("text"));
  EXPECT_NE(GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK, SS_ICON);
  EXPECT_FALSE(ZINScript::Inspect("Icon").hasIcon);
}

// Makes `language` the catalog language in use, as a lookup in the catalogs beside the libraries
// does when LC_ALL names it; at the end a lookup that finds no catalog leaves none in use.
class CatalogLanguageInUse {
 public:
  explicit CatalogLanguageInUse(const char* language) : all_("LC_ALL", language) { Lookup(); }
  ~CatalogLanguageInUse() {
    ScopedEnv nowhere("ZIN_MSGCATALOG_PATH", tmp_.Join("none"));
    Lookup();
  }

 private:
  static void Lookup() {
    ZINMsgCatalog::BuildMessage(ZINString("QRVSysIRSendReportUI"), ZINString("MainTitle"), nullptr,
                                0, ZINUnicodeString("default"), nullptr);
  }
  ScopedTempDir tmp_;
  ScopedEnv path_{"ZIN_MSGCATALOG_PATH", std::nullopt};
  ScopedEnv all_;
};

bool Mirrored(HWND window) {
  return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
}

RECT ScreenRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

TEST_F(Win32ToolkitTest, aRightToLeftCatalogMirrorsTheDialogItsGridAndItsNotices) {
  struct Case {
    const char* language;
    bool rightToLeft;
  };
  const Case cases[] = {{"ar", true}, {"he_IL.UTF-8", true}, {"de_DE.UTF-8", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    auto dialog = std::make_unique<RecordingDialog>("DirectionDialog");
    auto* first = new ZINDlgLabel(dialog.get(), "First", 0);
    first->SetTitle(ZINUnicodeString("first (-1)"));
    first->SetGridConstraints(0, 0, 1, 1, ZINDlg::kFill);
    auto* check = new ZINDlgCheckButton(dialog.get(), "Check", 0);
    check->SetTitle(ZINUnicodeString("second (05)"));
    check->SetGridConstraints(0, 1, 1, 1, ZINDlg::kFill);
    const CatalogLanguageInUse language(c.language);
    dialog->SetVisibility(ZINDlg::kShown);
    ZINScript::RunFor(20);
    auto* late = new ZINDlgPushButton(dialog.get(), "Late", 0);
    late->SetTitle(ZINUnicodeString("third (10) & (x)"));
    late->SetGridConstraints(1, 0, 1, 1, ZINDlg::kFill);

    const HWND window = WindowOf("DirectionDialog");
    EXPECT_EQ(Mirrored(window), c.rightToLeft);
    for (const char* name : {"First", "Check", "Late"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Mirrored(WindowOf(name)), c.rightToLeft);
      EXPECT_EQ((GetWindowLongPtrW(WindowOf(name), GWL_EXSTYLE) & WS_EX_RTLREADING) != 0,
                c.rightToLeft);
    }
    // A count reads as written in a right-to-left text: set apart as a left-to-right island,
    // in texts applied before the direction came and after.
    const auto shown = [](const char* name) {
      wchar_t text[128] = {};
      GetWindowTextW(WindowOf(name), text, 128);
      return std::u16string(reinterpret_cast<const char16_t*>(text));
    };
    const auto isolated = [&](const std::u16string& count) {
      return c.rightToLeft ? u"\u2066" + count + u"\u2069" : count;
    };
    EXPECT_EQ(shown("First"), u"first " + isolated(u"(-1)"));
    EXPECT_EQ(shown("Check"), u"second " + isolated(u"(05)"));
    EXPECT_EQ(shown("Late"), u"third " + isolated(u"(10)") + u" && (x)");
    const RECT firstColumn = ScreenRect(WindowOf("First"));
    const RECT secondColumn = ScreenRect(WindowOf("Check"));
    const RECT frame = ScreenRect(window);
    if (c.rightToLeft) {
      EXPECT_GE(firstColumn.left, secondColumn.right) << "the first column lies to the right";
      EXPECT_GT(firstColumn.left - frame.left, frame.right - firstColumn.right);
    } else {
      EXPECT_LE(firstColumn.right, secondColumn.left);
      EXPECT_LT(firstColumn.left - frame.left, frame.right - firstColumn.right);
    }
    // A cell's own column, also for a control made after the dialog came up.
    EXPECT_EQ(ScreenRect(WindowOf("Late")).left, firstColumn.left);

    // A notice of the same language is mirrored too: its icon on the far side of its text.
    auto* notice = new ZINDlgNotify(dialog.get(), "DirectionNotice", 0x100200);
    bool seen = false;
    ZINScript::Post(30, [&] {
      const ZINDialogPrivate* n = notice->GetPrivate();
      seen = true;
      EXPECT_EQ(Mirrored(n->hwnd), c.rightToLeft);
      EXPECT_EQ(Mirrored(n->noticeText), c.rightToLeft);
      const RECT icon = ScreenRect(n->noticeIcon);
      const RECT text = ScreenRect(n->noticeText);
      const RECT ok = ScreenRect(n->noticeOk);
      if (c.rightToLeft) {
        EXPECT_GE(icon.left, text.right);
        EXPECT_LT(ok.left, text.right) << "the OK button on the left";
      } else {
        EXPECT_LE(icon.right, text.left);
        EXPECT_GT(ok.right, text.left);
      }
      ZINScript::Dismiss("DirectionNotice");
    });
    // A net that a failed dismissal cannot hang the test on; it ends this display only.
    auto displaying = std::make_shared<bool>(true);
    ZINScript::Post(2000, [displaying] {
      if (*displaying) {
        ZINScript::Dismiss("DirectionNotice");
      }
    });
    EXPECT_EQ(notice->DisplayBlocked(ZINUnicodeString("text"), ZINUnicodeString("title")), 0);
    *displaying = false;
    EXPECT_TRUE(seen);
  }
}

TEST(Win32ToolkitProcessTest, theProgramIsPerMonitorDpiAwareThroughItsManifest) {
  const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
  EXPECT_TRUE(AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
              GetAwarenessFromDpiAwarenessContext(context) == DPI_AWARENESS_PER_MONITOR_AWARE);
}

// A message that says which thread posted it and when.
class NumberedMessage : public ZINThrMessage {
 public:
  NumberedMessage(int thread, int index) : thread(thread), index(index) {}
  int thread, index;
};

class Win32ChannelTest : public ToolkitTest {};

TEST_F(Win32ChannelTest, theMessageOnlyWindowTakesBurstsFromManyThreadsInOrder) {
  const HWND channel = FindWindowExW(HWND_MESSAGE, nullptr, L"ZINInterfaceChannel", nullptr);
  ASSERT_NE(channel, nullptr) << "a message-only window";
  EXPECT_FALSE(IsWindowVisible(channel));
  EXPECT_EQ(GetWindowThreadProcessId(channel, nullptr), GetCurrentThreadId())
      << "of the interface thread";
  RecordingDialog dialog(kDialog);
  std::vector<std::vector<int>> seen;
  dialog.whileHandling = [&seen](const HandlerCall& call) {
    const auto* message = static_cast<const NumberedMessage*>(
        static_cast<ZINMsgQSingleMsgNotif*>(call.notification)->GetMessage().get());
    seen[message->thread].push_back(message->index);
  };
  dialog.AddAnalyseNotificationCB(nullptr, ZINMsgQSingleMsgNotif::ClassName(),
                                  &RecordingDialog::OnFirst, nullptr);
  std::unique_ptr<ZINThrMessageQueue> queue(ZINThrMessageQueue::GetMainThreadMessageQueue());
  auto* main = static_cast<ZINMainThreadMessageQueue*>(queue.get());
  main->Activate();
  main->SetDestinationCommand(&dialog);
  // More than the 10000 messages a thread's queue holds: a burst posts one wake.
  constexpr int kThreads = 16;
  constexpr int kEach = 1000;
  seen.resize(kThreads);
  std::atomic<int> queued{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&queue, &queued, t] {
      for (int i = 0; i < kEach; ++i) {
        if (queue->Post(ZINThrMessage_var(new NumberedMessage(t, i))) == 0) {
          ++queued;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(queued.load(), kThreads * kEach);
  ASSERT_TRUE(ZINScript::RunUntil(
      [&dialog] { return dialog.calls.size() == static_cast<std::size_t>(kThreads * kEach); },
      10000));
  std::vector<int> expected(kEach);
  for (int i = 0; i < kEach; ++i) {
    expected[i] = i;
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], expected) << "thread " << t << " in its order";
  }
  main->Deactivate();
}

}  // namespace
