// SPDX-License-Identifier: MIT
// Helpers of the Windows-only tests: wide names, the \\?\ form that takes a name as written (a
// device name, a trailing dot, beyond MAX_PATH), links and junctions where the system makes them,
// and access lists given in SDDL. Windows only.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "ZINFramework/ZINString.h"

inline std::wstring WideOf(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::u16string Units(const std::string& utf8) {
  return ZINUtf8ToUtf16(utf8);
}

inline std::string NarrowOf(const std::wstring& wide) {
  return ZINUtf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// `path` (a drive path, '/' or '\') in the \\?\ form.
inline std::wstring LiteralPath(const std::string& path) {
  std::wstring wide = L"\\\\?\\";
  for (const wchar_t c : WideOf(path)) {
    const wchar_t unit = c == L'/' ? L'\\' : c;
    if (unit == L'\\' && wide.back() == L'\\' && wide.size() > 4) {
      continue;
    }
    wide.push_back(unit);
  }
  return wide;
}

inline bool WriteLiteral(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(LiteralPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  return CloseHandle(file) && ok;
}

inline std::string ReadLiteral(const std::string& path) {
  HANDLE file = CreateFileW(LiteralPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "<none>";
  }
  std::string all;
  char block[4096];
  DWORD read = 0;
  while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0) {
    all.append(block, read);
  }
  CloseHandle(file);
  return all;
}

inline bool ExistsLiteral(const std::string& path) {
  return GetFileAttributesW(LiteralPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool MakeDirectoryLiteral(const std::string& path) {
  return CreateDirectoryW(LiteralPath(path).c_str(), nullptr) != 0;
}

// A symbolic link at `link` to `target`, when the system makes one that shows as a reparse
// point (Wine 8 makes none: the call reports success and leaves nothing).
inline bool MakeSymbolicLink(const std::string& link, const std::string& target, bool directory) {
  const DWORD flags =
      (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(LiteralPath(link).c_str(), LiteralPath(target).c_str(), flags)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(LiteralPath(link).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction at `link` (made here, an empty folder) to the folder `target`, when the system sets
// mount points (Wine 8 does not: FSCTL_SET_REPARSE_POINT fails).
inline bool MakeJunction(const std::string& link, const std::string& target) {
  if (!MakeDirectoryLiteral(link)) {
    return false;
  }
  HANDLE handle = CreateFileW(LiteralPath(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  std::wstring substitute = L"\\??\\" + LiteralPath(target).substr(4);
  struct {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    WCHAR buffer[1024];
  } point{};
  const WORD bytes = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
  point.tag = IO_REPARSE_TAG_MOUNT_POINT;
  point.substituteLength = bytes;
  point.printOffset = static_cast<WORD>(bytes + sizeof(WCHAR));
  substitute.copy(point.buffer, substitute.size());
  point.dataLength = static_cast<WORD>(8 + bytes + 2 * sizeof(WCHAR));
  DWORD returned = 0;
  const BOOL set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &point, 8 + point.dataLength,
                                   nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  if (!set) {
    RemoveDirectoryW(LiteralPath(link).c_str());
  }
  return set != 0;
}

// Replaces the access list of `path` with the one of `sddl` ("D:P(A;;FA;;;OW)"), not inherited.
inline bool SetAccessList(const std::string& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
  std::wstring name = LiteralPath(path);
  const DWORD rc = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, list, nullptr);
  LocalFree(descriptor);
  return rc == ERROR_SUCCESS;
}

// Everything below `root` that is a reparse point (a link or junction), walked in the \\?\ form
// so that folders beyond MAX_PATH are seen (the runtime's directory walk stops at MAX_PATH).
inline void FindReparsePoints(const std::wstring& literal, std::vector<std::string>& found) {
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileExW((literal + L"\\*").c_str(), FindExInfoBasic, &entry,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") {
      continue;
    }
    const std::wstring path = literal + L"\\" + name;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      found.push_back(NarrowOf(path));
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      FindReparsePoints(path, found);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

inline std::vector<std::string> ReparsePointsBelow(const std::string& root) {
  std::vector<std::string> found;
  FindReparsePoints(LiteralPath(root), found);
  return found;
}
