// SPDX-License-Identifier: MIT
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "OwnedHandle_win.h"
#include "ProgramStart.h"
#include "ZINFramework/QRVSysErrorText.h"
#include "ZINFramework/ZINString.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a blank or a quote, or is
// empty; backslashes doubled only before a quote, and a quote escaped.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    quoted.append(argument[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted.push_back(argument[i]);
  }
  return quoted + L"\"";
}

// The null device, inheritable, for reading or for writing.
HANDLE OpenNull(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    HeapFree(GetProcessHeap(), 0, list);
  }
};

}  // namespace

bool StartProgram(const std::vector<std::string>& arguments, std::string& why) {
  if (arguments.empty() || arguments[0].empty()) {
    why = "no program";
    return false;
  }
  const std::wstring program = Wide(arguments[0]);
  // The program's own name as the first argument: a path holds no quote, and CommandLineToArgvW
  // reads the first argument up to its closing quote, backslashes and all.
  std::wstring commandLine = L"\"" + program + L"\"";
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    commandLine += L" " + Quoted(Wide(arguments[i]));
  }
  const OwnedHandle input(OpenNull(GENERIC_READ));
  const OwnedHandle output(OpenNull(GENERIC_WRITE));
  if (!input.valid() || !output.valid()) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  // The two NUL handles are all it inherits, whatever else this process holds inheritable.
  HANDLE inherited[] = {input.get(), output.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter> list(
      static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size)));
  if (list == nullptr || !InitializeProcThreadAttributeList(list.get(), 1, 0, &size)) {
    why = QRVSysErrorText(list == nullptr ? ERROR_NOT_ENOUGH_MEMORY : GetLastError());
    if (list != nullptr) {
      HeapFree(GetProcessHeap(), 0, list.release());
    }
    return false;
  }
  if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = output.get();
  startup.lpAttributeList = list.get();
  PROCESS_INFORMATION started{};
  // The program as named, never looked for; a process of its own without a console, in a group
  // of its own.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                          EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &started)) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  // Not waited for; a Windows process leaves nothing behind once its handles are closed.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}
