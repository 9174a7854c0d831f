#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <string>

#include "FolderOpener.h"
#include "FolderOpener_win.h"
#include "SystemPath_win.h"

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

}  // namespace

ShellLauncher SetShellLauncherForTesting(ShellLauncher launcher) {
  return gLauncher.exchange(launcher != nullptr ? launcher : &ShellExecuteExW);
}

// The shell opens the folder with the user's file browser: the folder is the file to open, so no
// command line is built and nothing in its name is read as an argument. Not waited for beyond the
// shell's handing over (SEE_MASK_NOASYNC, so that the hand-over is done when the thread goes on);
// the shell shows no message of its own on failure.
std::int32_t OpenFolder(const char16_t* folder, pid_t* spawned) {
  if (folder == nullptr || *folder == u'\0') {
    return kOpenFolderFailed;
  }
  std::wstring system;
  if (!ToSystemPath(folder, &system)) {
    return kOpenFolderFailed;  // no exact form: it would show another folder
  }
  // The shell takes no \\?\ names: it gets the folder as given, which names it exactly.
  const std::wstring given(folder, folder + std::char_traits<char16_t>::length(folder));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = given.c_str();
  info.nShow = SW_SHOWNORMAL;
  const ComForTheCall com;
  if (!gLauncher.load()(&info)) {
    return kOpenFolderFailed;
  }
  pid_t pid = 0;  // the shell may hand the folder to a browser that runs already
  if (info.hProcess != nullptr) {
    pid = static_cast<pid_t>(GetProcessId(info.hProcess));
    CloseHandle(info.hProcess);
  }
  if (spawned != nullptr) {
    *spawned = pid;
  }
  return kOpenFolderOk;
}
