// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "ZINFramework/QRVSysPrivateAccess.h"

namespace {

// The rights that change a file or a folder or what it holds.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                               FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The user this process runs as, and the owner it gives what it makes (an elevated
// administrator's files belong to the Administrators group).
struct User {
  std::vector<unsigned char> user, owner;
  std::wstring sddl;  // the user's SID as text
};

const User& ThisUser() {
  static const User user = [] {
    User found;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return found;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      found.user.assign(static_cast<unsigned char*>(sid),
                        static_cast<unsigned char*>(sid) + GetLengthSid(sid));
      wchar_t* text = nullptr;
      if (ConvertSidToStringSidW(sid, &text)) {
        found.sddl = text;
        LocalFree(text);
      }
    }
    size = 0;
    GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
    buffer.assign(size, 0);
    if (size != 0 && GetTokenInformation(token, TokenOwner, buffer.data(), size, &size)) {
      const PSID sid = reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
      found.owner.assign(static_cast<unsigned char*>(sid),
                         static_cast<unsigned char*>(sid) + GetLengthSid(sid));
    }
    CloseHandle(token);
    return found;
  }();
  return user;
}

bool IsThisUser(PSID sid) {
  const User& user = ThisUser();
  return sid != nullptr && IsValidSid(sid) &&
         ((!user.user.empty() && EqualSid(sid, const_cast<unsigned char*>(user.user.data()))) ||
          (!user.owner.empty() && EqualSid(sid, const_cast<unsigned char*>(user.owner.data()))));
}

// Whether `sid` may write to the user's private files as Windows itself can: the system and the
// administrators.
bool IsTrustedSid(PSID sid) {
  return IsThisUser(sid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(sid, WinCreatorOwnerSid);
}

class PrivateSecurity {
 public:
  explicit PrivateSecurity(bool folder) {
    const User& user = ThisUser();
    if (user.sddl.empty()) {
      return;
    }
    const std::wstring text =
        L"D:P(A;" + std::wstring(folder ? L"OICI" : L"") + L";FA;;;" + user.sddl + L")";
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                             &descriptor_, nullptr)) {
      attributes_.nLength = sizeof attributes_;
      attributes_.lpSecurityDescriptor = descriptor_;
      attributes_.bInheritHandle = FALSE;
    }
  }
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) {
      LocalFree(descriptor_);
    }
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

void* QRVSysPrivateSecurity(bool folder) {
  static PrivateSecurity forFolders(true);
  static PrivateSecurity forFiles(false);
  return folder ? forFolders.get() : forFiles.get();
}

bool QRVSysOwnerAndSharing(void* handle, bool& own, bool& shared) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(static_cast<HANDLE>(handle), SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  own = IsThisUser(owner);
  // No access list at all lets everyone do everything.
  shared = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !shared; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) ||
        header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    shared = (allowed->Mask & kWriteRights) != 0 &&
             !IsTrustedSid(reinterpret_cast<PSID>(&allowed->SidStart));
  }
  LocalFree(descriptor);
  return true;
}
