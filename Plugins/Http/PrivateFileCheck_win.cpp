#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "PrivateFileCheck.h"
#include "ZINFramework/ZINString.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// `path` as the system takes it: beyond MAX_PATH only in the \\?\ form, where '/' is no separator.
std::string SystemName(const std::string& path) {
  std::string name = path;
  if (name.size() >= MAX_PATH && name[1] == ':') {
    for (char& c : name) {
      c = c == '/' ? '\\' : c;
    }
    name = "\\\\?\\" + name;
  }
  return name;
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) {
    return "?";
  }
  const std::wstring wide = text;
  // The system allocated this text, so it is copied first and then given back with LocalFree.
  LocalFree(text);
  return ZINUtf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace

bool IsPrivateToUser(const std::string& path, bool, std::string& detail) {
  const std::string name = SystemName(path);
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    detail = "no token";
    return false;
  }
  unsigned char buffer[256];
  DWORD size = 0;
  const bool gotUser = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  if (!gotUser) {
    detail = "no user";
    return false;
  }
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(Wide(name).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    detail = "no security information";
    return false;
  }
  bool onlyUser = dacl != nullptr && dacl->AceCount > 0;
  detail = "allowed:";
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    const PSID sid =
        reinterpret_cast<PSID>(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart);
    detail += " " + SidText(sid);
    // The system itself may reach everything, as root does on POSIX.
    onlyUser = onlyUser && (EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid));
  }
  LocalFree(descriptor);
  return onlyUser;
}

bool LetEveryoneWrite(const std::string& path, bool folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          folder ? L"D:P(A;OICI;FA;;;WD)" : L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &descriptor,
          nullptr)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  bool ok = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) != 0;
  // Set on an open handle: Wine shows a file's access list through its handles.
  const HANDLE handle = CreateFileW(Wide(SystemName(path)).c_str(), READ_CONTROL | WRITE_DAC,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ok = ok && handle != INVALID_HANDLE_VALUE &&
       SetSecurityInfo(handle, SE_FILE_OBJECT,
                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                       nullptr, dacl, nullptr) == ERROR_SUCCESS;
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
  LocalFree(descriptor);
  return ok;
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
  return CreateHardLinkW(Wide(SystemName(link)).c_str(), Wide(SystemName(existing)).c_str(),
                         nullptr) != 0;
}
