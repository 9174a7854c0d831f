#include "ZINFramework/ZINScripting.h"

#include <windows.h>

#include <wincodec.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ZINDialogPrivate.h"
#include "ZINFramework/ZINDialog.h"
#include "ZINFramework/ZINString.h"
#include "channel/ZINInterfaceChannel.h"

namespace {

using ZINToolkit::Clock;

// Releases a COM interface when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) {
      p_->Release();
    }
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** Out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM on the interface thread for as long as a grab takes, unless the thread has it already.
class ScopedCom {
 public:
  ScopedCom() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ScopedCom() {
    if (SUCCEEDED(result_)) {
      CoUninitialize();
    }
  }
  ScopedCom(const ScopedCom&) = delete;
  ScopedCom& operator=(const ScopedCom&) = delete;
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Encodes `pixels` (32-bit BGRA rows, top first) as the bytes of a PNG file through the Windows
// Imaging Component, in memory.
bool EncodePng(int width, int height, std::vector<BYTE>& pixels, std::string* png) {
  const ScopedCom com;
  if (!com.Usable()) {
    return false;
  }
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IStream> memory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  const UINT stride = static_cast<UINT>(width) * 4;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(factory.Out()))) ||
      FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.Out())) ||
      FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(stream->InitializeFromIStream(memory.get()))) {
    return false;
  }
  const bool encoded =
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) &&
      SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(frame.Out(), nullptr)) &&
      SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
      SUCCEEDED(frame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat32bppBGRA &&
      SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride,
                                   static_cast<UINT>(pixels.size()), pixels.data())) &&
      SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  if (!encoded) {
    return false;
  }
  // What the encoder wrote: from the start of the memory up to where the stream stands now.
  ULARGE_INTEGER size{};
  LARGE_INTEGER none{};
  HGLOBAL global = nullptr;
  if (FAILED(memory->Seek(none, STREAM_SEEK_CUR, &size)) ||
      FAILED(GetHGlobalFromStream(memory.get(), &global))) {
    return false;
  }
  const void* bytes = GlobalLock(global);
  if (bytes == nullptr) {
    return false;
  }
  png->assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size.QuadPart));
  GlobalUnlock(global);
  return true;
}

// Writes `bytes` as the whole of the file `path`.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;  // no such folder, or not writable
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                   nullptr) ||
        n == 0) {
      break;
    }
    done += n;
  }
  return CloseHandle(file) != 0 && done == bytes.size();
}

// The window as the screen shows it, frame included, drawn by the window itself (PrintWindow),
// so that it is grabbed also when covered or off screen.
bool CaptureWindow(HWND window, int* width, int* height, std::vector<BYTE>* pixels) {
  RECT frame{};
  if (!GetWindowRect(window, &frame)) {
    return false;
  }
  *width = frame.right - frame.left;
  *height = frame.bottom - frame.top;
  if (*width <= 0 || *height <= 0) {
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = *width;
  info.bmiHeader.biHeight = -*height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool captured = false;
  if (bitmap != nullptr && memory != nullptr) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    captured = PrintWindow(window, memory, 0) != FALSE;
    GdiFlush();
    if (captured) {
      const auto* source = static_cast<const BYTE*>(bits);
      pixels->assign(source, source + static_cast<std::size_t>(*width) * *height * 4);
      // GDI leaves the alpha channel empty: the window is opaque.
      for (std::size_t i = 3; i < pixels->size(); i += 4) {
        (*pixels)[i] = 0xff;
      }
    }
    SelectObject(memory, old);
  }
  if (bitmap != nullptr) {
    DeleteObject(bitmap);
  }
  if (memory != nullptr) {
    DeleteDC(memory);
  }
  ReleaseDC(nullptr, screen);
  return captured;
}

// The dialog `name` as the bytes of a PNG file.
bool GrabDialogPng(const char* name, std::string* png) {
  ZINDialog* dialog = ZINToolkit::FindOfKind(name, ZINWidgetKind::kDialog);
  if (dialog == nullptr || png == nullptr || dialog->GetPrivate()->hwnd == nullptr) {
    return false;
  }
  int width = 0, height = 0;
  std::vector<BYTE> pixels;
  return CaptureWindow(dialog->GetPrivate()->hwnd, &width, &height, &pixels) &&
         EncodePng(width, height, pixels, png);
}

bool ClickIfEnabled(ZINDialog* object) {
  if (object == nullptr) {
    return false;
  }
  const HWND button = object->GetPrivate()->hwnd;
  if (button == nullptr || !IsWindowEnabled(button)) {
    return false;
  }
  ZINToolkit::Activate(object);
  return true;
}

// The virtual key of each of the API's keys; the keypad's Enter and the keys of the navigation
// block are extended keys.
struct KeyMap {
  int key;
  WORD vk;
  bool extended;
};
constexpr KeyMap kKeys[] = {
    {ZINScript::kEscape, VK_ESCAPE, false},  {ZINScript::kTab, VK_TAB, false},
    {ZINScript::kBackspace, VK_BACK, false}, {ZINScript::kReturn, VK_RETURN, false},
    {ZINScript::kEnter, VK_RETURN, true},    {ZINScript::kInsert, VK_INSERT, true},
    {ZINScript::kDelete, VK_DELETE, true},   {ZINScript::kHome, VK_HOME, true},
    {ZINScript::kEnd, VK_END, true},         {ZINScript::kLeft, VK_LEFT, true},
    {ZINScript::kUp, VK_UP, true},           {ZINScript::kRight, VK_RIGHT, true},
    {ZINScript::kDown, VK_DOWN, true},       {ZINScript::kPageUp, VK_PRIOR, true},
    {ZINScript::kPageDown, VK_NEXT, true},   {ZINScript::kSpace, VK_SPACE, false},
};

bool VirtualKey(int code, WORD* vk, bool* extended) {
  for (const KeyMap& key : kKeys) {
    if (key.key == code) {
      *vk = key.vk;
      *extended = key.extended;
      return true;
    }
  }
  // Digits and capital letters are their own virtual keys.
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
    *vk = static_cast<WORD>(code);
    *extended = false;
    return true;
  }
  return false;
}

// A key press and its release as the keyboard gives them, through the loop's own path: the key
// guard, the dialog manager, the control.
void PressKey(HWND target, WORD vk, bool extended) {
  const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (extended ? (1 << 24) : 0);
  MSG press{target, WM_KEYDOWN, vk, down, static_cast<DWORD>(GetMessageTime()), {}};
  ZINToolkit::ProcessMessage(press);
  if (IsWindow(target)) {
    MSG release{target,
                WM_KEYUP,
                vk,
                down | (1 << 30) | (static_cast<LPARAM>(1) << 31),
                static_cast<DWORD>(GetMessageTime()),
                {}};
    ZINToolkit::ProcessMessage(release);
  }
}

}  // namespace

namespace ZINToolkit {

bool SendCloseRequest(ZINDialog* window) {
  const HWND hwnd = window->GetPrivate()->hwnd;
  if (hwnd == nullptr) {
    return false;
  }
  // The window's own close, not the title bar's command: that one a disabled owner ignores.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  return true;
}

}  // namespace ZINToolkit

namespace ZINScript {

bool Press(const char* name) {
  return ClickIfEnabled(ZINToolkit::FindOfKind(name, ZINWidgetKind::kPushButton));
}

bool Toggle(const char* name) {
  ZINDialog* object = ZINToolkit::FindOfKind(name, ZINWidgetKind::kCheckButton);
  if (object == nullptr) {
    return false;
  }
  const HWND box = object->GetPrivate()->hwnd;
  if (box == nullptr || !IsWindowEnabled(box)) {
    return false;
  }
  // What a click on an automatic check box does: the state flips, then the dialog hears of it.
  const bool checked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
  SendMessageW(box, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
  ZINToolkit::Activate(object);
  return true;
}

bool Close(const char* name) {
  ZINDialog* object = Find(name);
  if (object == nullptr) {
    return false;
  }
  const ZINWidgetKind kind = object->GetPrivate()->kind;
  const HWND window = object->GetPrivate()->hwnd;
  if ((kind != ZINWidgetKind::kDialog && kind != ZINWidgetKind::kNotify) || window == nullptr) {
    return false;
  }
  // What the title bar's close button sends.
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

bool Dismiss(const char* name) {
  ZINDialog* object = ZINToolkit::FindOfKind(name, ZINWidgetKind::kNotify);
  if (object == nullptr) {
    return false;
  }
  const ZINDialogPrivate* d = object->GetPrivate();
  if (d->hwnd == nullptr || !d->displaying || !IsWindowVisible(d->hwnd)) {
    return false;
  }
  // The OK button's click, as its dialog gets it.
  SendMessageW(d->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(d->noticeOk));
  return true;
}

bool ActivateLink(const char* name) {
  if (ZINDialog* label = ZINToolkit::FindOfKind(name, ZINWidgetKind::kLabel)) {
    // A link label: the focus comes to it as the dialog manager brings it, then Enter.
    const ZINDialogPrivate* d = label->GetPrivate();
    std::size_t from = 0;
    std::size_t length = 0;
    if (d->hwnd == nullptr || !d->linkControl || !IsWindowVisible(d->hwnd) ||
        !d->LinkOf(label->GetTitle().units(), &from, &length) || label->TakeFocus() != 0 ||
        GetFocus() != d->hwnd) {
      return false;
    }
    PressKey(d->hwnd, VK_RETURN, false);
    return true;
  }
  ZINDialog* object = ZINToolkit::FindOfKind(name, ZINWidgetKind::kNotify);
  if (object == nullptr) {
    return false;
  }
  const ZINDialogPrivate* d = object->GetPrivate();
  const HWND link = d->noticeLink;
  if (d->hwnd == nullptr || !d->displaying || link == nullptr || !IsWindowVisible(link)) {
    return false;
  }
  // Tab, as the dialog manager moves the focus, until it is on the link.
  for (int stop = 0; stop < 4 && GetFocus() != link; ++stop) {
    SendMessageW(d->hwnd, WM_NEXTDLGCTL, 0, FALSE);
  }
  if (GetFocus() != link) {
    return false;
  }
  // Enter on it, through the loop's own path.
  const UINT scan = MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  MSG press{link, WM_KEYDOWN, VK_RETURN, down, static_cast<DWORD>(GetMessageTime()), {}};
  ZINToolkit::ProcessMessage(press);
  if (IsWindow(link)) {
    MSG release{link,
                WM_KEYUP,
                VK_RETURN,
                down | (1 << 30) | (static_cast<LPARAM>(1) << 31),
                static_cast<DWORD>(GetMessageTime()),
                {}};
    ZINToolkit::ProcessMessage(release);
  }
  return true;
}

bool KeyPress(const char* name, int key) {
  ZINDialog* object = Find(name);
  WORD vk = 0;
  bool extended = false;
  if (object == nullptr || object->GetPrivate()->hwnd == nullptr ||
      !VirtualKey(key, &vk, &extended)) {
    return false;
  }
  PressKey(object->GetPrivate()->hwnd, vk, extended);
  return true;
}

bool Type(const char* name, const std::u16string& text) {
  ZINDialog* object = ZINToolkit::FindOfKind(name, ZINWidgetKind::kEditor);
  if (object == nullptr || object->GetPrivate()->hwnd == nullptr) {
    return false;
  }
  const HWND target = object->GetPrivate()->hwnd;
  SetFocus(target);
  for (std::size_t at = 0; at < text.size() && IsWindow(target); ++at) {
    const char16_t unit = text[at];
    if (unit == u'\n') {
      PressKey(target, VK_RETURN, false);
    } else if (unit == u'\t') {
      PressKey(target, VK_TAB, false);
    } else {
      // The character the keyboard's translation gives (a pair comes as two, as it does for a
      // character typed through VK_PACKET).
      MSG typed{target, WM_CHAR, unit, 1, static_cast<DWORD>(GetMessageTime()), {}};
      ZINToolkit::ProcessMessage(typed);
    }
  }
  return true;
}

std::string FocusName(const char* name) {
  ZINDialog* window = Find(name);
  const HWND root = window != nullptr ? window->GetPrivate()->hwnd : nullptr;
  const HWND focus = GetFocus();
  if (root == nullptr || focus == nullptr || !IsChild(root, focus)) {
    return {};
  }
  ZINDialog* object = ZINToolkit::ObjectOf(focus);
  return object != nullptr ? object->GetPrivate()->name : std::string();
}

bool GrabPng(const char* name, const char* file) {
  std::string png;
  if (file == nullptr || !GrabDialogPng(name, &png)) {
    return false;
  }
  const std::u16string path16 = ZINUtf8ToUtf16(file);
  const std::wstring path(path16.begin(), path16.end());
  if (!WriteWholeFile(path, png)) {
    DeleteFileW(path.c_str());  // nothing half written stays
    return false;
  }
  return true;
}

bool GrabPngData(const char* name, std::string* png) {
  std::string bytes;
  if (png == nullptr || !GrabDialogPng(name, &bytes)) {
    return false;
  }
  *png = std::move(bytes);
  return true;
}

void RunFor(int ms) {
  ZINToolkit::Pump(Clock::now() + std::chrono::milliseconds(std::max(ms, 0)), nullptr, nullptr);
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  if (!ZINToolkit::ApplicationExists()) {
    return done && done();
  }
  return ZINToolkit::Pump(Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)), &done,
                          nullptr);
}

void Post(int delayMs, std::function<void()> action) {
  ZINToolkit::RunOnInterfaceThreadAfter(std::chrono::milliseconds(delayMs), std::move(action));
}

}  // namespace ZINScript
