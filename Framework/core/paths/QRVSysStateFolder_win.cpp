// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "QRVSysWide_win.h"
#include "ZINFramework/QRVSysErrorText.h"
#include "ZINFramework/QRVSysPrivateAccess.h"
#include "ZINFramework/QRVSysStateFolder.h"

namespace {

constexpr const char* kStateName = "QRVSysIRSendReport";
// What opens a folder to look at it and to list it; without FILE_SHARE_DELETE, so that nobody
// renames or removes it while it is held.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// How far the root of an absolute `path` goes: "C:\" or "\\server\share\".
std::size_t RootLength(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':') {
    return 3;
  }
  std::size_t at = 2;
  for (int part = 0; part < 2 && at != std::string::npos; ++part) {
    at = path.find_first_of("\\/", at);
    at = at == std::string::npos ? path.size() : at + 1;
  }
  return at == std::string::npos ? path.size() : at;
}

// The attributes of what `path` opened as `handle`, a reparse point shown as one. Wine follows a
// final link even when asked not to, and shows the link only on its name: while the handle is
// held, the name still names what it opened, so its own attributes are read as well.
bool AttributesOf(HANDLE handle, const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
  if (!GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  const DWORD named = GetFileAttributesW(QRVSysWide(path).c_str());
  if (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    information.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return true;
}

}  // namespace

bool QRVSysIsAbsoluteFolder(const std::string& folder) {
  const bool drive =
      folder.size() >= 3 &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
      folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
  const bool share = folder.size() >= 3 && (folder[0] == '\\' || folder[0] == '/') &&
                     (folder[1] == '\\' || folder[1] == '/');
  return drive || share;
}

std::string QRVSysStateFolder() {
  std::string local;
  if (const wchar_t* named = _wgetenv(L"LOCALAPPDATA");
      named != nullptr && QRVSysNarrowExact(named, local) && QRVSysIsAbsoluteFolder(local)) {
    return local + "\\" + kStateName;
  }
  wchar_t* known = nullptr;
  const bool found =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK &&
      QRVSysNarrowExact(known, local);
  CoTaskMemFree(known);
  return found && QRVSysIsAbsoluteFolder(local) ? local + "\\" + kStateName : std::string();
}

bool QRVSysOpenPrivateFolder(const std::string& path, std::intptr_t& folder, std::string& why) {
  if (!QRVSysIsAbsoluteFolder(path)) {
    why = "no absolute folder";
    return false;
  }
  // Each missing component, from the top: the ones that exist are left as they are.
  for (std::size_t end = path.find_first_of("\\/", RootLength(path));;
       end = path.find_first_of("\\/", end + 1)) {
    const std::string prefix = end == std::string::npos ? path : path.substr(0, end);
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' &&
        !CreateDirectoryW(QRVSysWide(prefix).c_str(),
                          static_cast<SECURITY_ATTRIBUTES*>(QRVSysPrivateSecurity(true)))) {
      const DWORD error = GetLastError();
      const DWORD attributes = GetFileAttributesW(QRVSysWide(prefix).c_str());
      if (error != ERROR_ALREADY_EXISTS &&
          (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
        why = "cannot make '" + prefix + "': " + QRVSysErrorText(error);
        return false;
      }
    }
    if (end == std::string::npos) {
      break;
    }
  }
  // The folder itself, never a link or junction to another.
  const HANDLE opened =
      CreateFileW(QRVSysWide(path).c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  bool own = false;
  bool shared = true;
  if (!AttributesOf(opened, path, information)) {
    why = QRVSysErrorText(GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = "not a folder (a reparse point?)";
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    why = "not a folder";
  } else if (!QRVSysOwnerAndSharing(opened, own, shared)) {
    why = "its owner cannot be told";
  } else if (!own) {
    why = "not owned by this user";
  } else if (shared) {
    why = "writable by others";
  } else {
    folder = reinterpret_cast<std::intptr_t>(opened);
    return true;
  }
  CloseHandle(opened);
  return false;
}
