#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <string>

#include "FolderOpener.h"
#include "FolderOpener_win.h"
#include "SystemPath_win.h"
#include "ZINFramework/ZINString.h"

namespace {

std::atomic<ShellLauncher> gLauncher{&ShellExecuteExW};

// The shell may use COM (shell extensions, a running Explorer): the calling thread gets an
// apartment for the call if it has none, as the shell asks of its callers.
class ComForTheCall {
 public:
  ComForTheCall()
      : initialised_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ComForTheCall() {
    if (initialised_) {
      CoUninitialize();
    }
  }
  ComForTheCall(const ComForTheCall&) = delete;
  ComForTheCall& operator=(const ComForTheCall&) = delete;

 private:
  bool initialised_;
};

// Hands `file` (a folder or a web address) to the shell, which opens it with the user's file
// browser or web browser: `file` is the file to open, so no command line is built and nothing in it
// is read as an argument. Not waited for beyond the shell's handing over (SEE_MASK_NOASYNC, so that
// the hand-over is done when the thread goes on); the shell shows no message of its own on
// failure.
std::int32_t HandToShell(const std::wstring& file, pid_t* spawned) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  const ComForTheCall com;
  if (!gLauncher.load()(&info)) {
    return kOpenFolderFailed;
  }
  pid_t pid = 0;  // the shell may hand the file to a program that runs already
  if (info.hProcess != nullptr) {
    pid = static_cast<pid_t>(GetProcessId(info.hProcess));
    CloseHandle(info.hProcess);
  }
  if (spawned != nullptr) {
    *spawned = pid;
  }
  return kOpenFolderOk;
}

}  // namespace

ShellLauncher SetShellLauncherForTesting(ShellLauncher launcher) {
  return gLauncher.exchange(launcher != nullptr ? launcher : &ShellExecuteExW);
}

std::int32_t OpenFolder(const char16_t* folder, pid_t* spawned) {
  if (folder == nullptr || *folder == u'\0') {
    return kOpenFolderFailed;
  }
  std::wstring system;
  if (!ToSystemPath(folder, &system)) {
    return kOpenFolderFailed;  // no exact form: it would show another folder
  }
  // The shell takes no \\?\ names: it gets the folder as given, which names it exactly.
  return HandToShell(std::wstring(folder, folder + std::char_traits<char16_t>::length(folder)),
                     spawned);
}

std::int32_t OpenAddress(const char16_t* address, pid_t* spawned) {
  if (address == nullptr || *address == u'\0') {
    return kOpenFolderFailed;
  }
  const std::u16string units(address);
  std::string utf8;
  if (!ZINUtf16ToUtf8Exact(units.data(), units.size(), utf8)) {
    return kOpenFolderFailed;  // a lone surrogate: the browser would be given another address
  }
  return HandToShell(std::wstring(units.begin(), units.end()), spawned);
}
