// SPDX-License-Identifier: MIT
// The Windows form of OpenerRecorder.h for the dialog's preview tests: the folder opener's
// shell launcher is replaced by one that records the folder it was given, and this process's
// children are read from a snapshot of the system's processes. Windows only.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>

#include <mutex>
#include <string>
#include <vector>

#include "FolderOpener_win.h"
#include "OpenerCallLog.h"
#include "ScopedTempDir.h"
#include "ToolkitEvents.h"
#include "ZINFramework/ZINScripting.h"
#include "ZINFramework/ZINString.h"

class OpenerRecorder : public OpenerCallLog {
 public:
  explicit OpenerRecorder(const ScopedTempDir&)
      : OpenerCallLog("C:\\control-call"), previous_(SetShellLauncherForTesting(&Record)) {
    const std::lock_guard<std::mutex> lock(Mutex());
    Recorded().clear();
  }
  ~OpenerRecorder() override { SetShellLauncherForTesting(previous_); }

  // Every hand-over's folder, in order, each as the one argument of a call.
  OpenerCalls Calls() const override {
    const std::lock_guard<std::mutex> lock(Mutex());
    return Recorded();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static OpenerCalls& Recorded() {
    static OpenerCalls calls;
    return calls;
  }
  static BOOL WINAPI Record(SHELLEXECUTEINFOW* info) {
    const std::wstring file = info->lpFile != nullptr ? info->lpFile : L"";
    {
      const std::lock_guard<std::mutex> lock(Mutex());
      Recorded().push_back({ZINUtf16ToUtf8(std::u16string(file.begin(), file.end()))});
    }
    info->hProcess = nullptr;  // as when a running file browser took the folder
    return TRUE;
  }

  ShellLauncher previous_;
};

// When `process` was made; 0 when that cannot be read.
inline ULONGLONG CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    return 0;
  }
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Children of this process that are still running. A snapshot's parent is only an id, which the
// system gives out again once its process has ended: a process made before this one is no child
// of it whatever id it names (under Wine the desktop's process, started by an earlier program
// that had this id, is one).
inline std::vector<DWORD> ChildProcesses() {
  std::vector<DWORD> children;
  const ULONGLONG self = CreationTime(GetCurrentProcess());
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return children;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId()) {
      continue;
    }
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) {
      // Ended since the snapshot; one that cannot be looked at counts as a child.
      if (GetLastError() != ERROR_INVALID_PARAMETER) {
        children.push_back(entry.th32ProcessID);
      }
      continue;
    }
    const ULONGLONG created = CreationTime(process);
    CloseHandle(process);
    if (created == 0 || self == 0 || created >= self) {
      children.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return children;
}

inline bool NoChildProcesses(int timeoutMs = kEventWaitMs) {
  return ZINScript::RunUntil([] { return ChildProcesses().empty(); }, timeoutMs);
}
