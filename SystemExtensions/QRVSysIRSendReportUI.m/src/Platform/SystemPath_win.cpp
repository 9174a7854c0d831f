#include "SystemPath_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string_view>
#include <vector>

#include "ZINFramework/QRVSysLongPath.h"
#include "ZINFramework/ZINString.h"

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool IsDriveRoot(std::wstring_view path) {
  // The length is checked first because the tests after it index up to 2; a bare "C:" is therefore
  // no root.
  return path.size() >= 3 &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
         path[1] == L':' && IsSeparator(path[2]);
}

constexpr std::wstring_view kLiteralPrefix = L"\\\\?\\";

// The token's user, for as long as the process runs.
PSID UserSid() {
  // Filled once, on the first call. The SID handed out points into this buffer, so callers must
  // not free it. If the token cannot be read the buffer stays empty and UserSid gives null for the
  // rest of the run.
  static const std::vector<unsigned char> user = [] {
    std::vector<unsigned char> buffer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return buffer;
    }
    DWORD size = 0;
    // This call is expected to fail and only reports the size needed: the SID behind TOKEN_USER
    // varies in length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      buffer.clear();
    }
    CloseHandle(token);
    return buffer;
  }();
  return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return IsWellKnownSid(sid, type) != FALSE;
}

// NT SERVICE\TrustedInstaller, the Windows Modules Installer service: it owns the drive's root and
// the system's folders on a current Windows, and only the system itself acts as it.
PSID TrustedInstallerSid() {
  static const std::vector<unsigned char> sid = [] {
    std::vector<unsigned char> buffer;
    PSID made = nullptr;
    if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                               &made)) {
      const auto* bytes = static_cast<const unsigned char*>(made);
      buffer.assign(bytes, bytes + GetLengthSid(made));
      LocalFree(made);
    }
    return buffer;
  }();
  return sid.empty() ? nullptr : const_cast<unsigned char*>(sid.data());
}

bool IsUserOrSystem(PSID sid) {
  const PSID user = UserSid();
  const PSID installer = TrustedInstallerSid();
  return (user != nullptr && EqualSid(sid, user)) || IsWellKnown(sid, WinLocalSystemSid) ||
         IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
         (installer != nullptr && EqualSid(sid, installer));
}

// An entry's grantee that is no other user: this user, LocalSystem, the Administrators, or
// OWNER RIGHTS (whatever the owner, checked apart, may do).
bool IsTrustedGrantee(PSID sid) {
  return IsUserOrSystem(sid) || IsWellKnown(sid, WinCreatorOwnerRightsSid);
}

// What the generic rights of a file or folder mean.
ACCESS_MASK MapGeneric(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask;
}

// GetSecurityInfo allocates the descriptor for its caller, who must release it with LocalFree;
// held in a unique_ptr, it is released on every return.
struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

// True when the owner of the object at `handle` can be read and `accepted` takes it.
template <typename Accepted>
bool OwnerIs(HANDLE handle, Accepted accepted) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // `owner` points into the descriptor, which must therefore outlive the call of `accepted`.
  const std::unique_ptr<void, LocalFreer> held(descriptor);
  return owner != nullptr && accepted(owner);
}

}  // namespace

bool ToSystemPath(const std::string& utf8, std::wstring* system) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  // A text that does not come back from UTF-16 byte for byte is refused, since the converted path
  // would name something else.
  return ZINUtf16ToUtf8(units) == utf8 && ToSystemPath(units.c_str(), system);
}

bool ToSystemPath(const char16_t* path, std::wstring* system) {
  if (path == nullptr || *path == u'\0' || system == nullptr) {
    return false;
  }
  const std::u16string_view units(path);
  std::string utf8;
  // Only the verdict is used: the UTF-8 text itself is dropped, and the system form is built from
  // the original units.
  if (!ZINUtf16ToUtf8Exact(units.data(), units.size(), utf8)) {
    return false;
  }
  std::wstring wide(units.begin(), units.end());
  const bool literal = wide.compare(0, kLiteralPrefix.size(), kLiteralPrefix) == 0;
  // Without the prefix the drive letter is at index 0 in both forms. The search can then start
  // behind the drive's colon: in "C:\dir\f:s" it starts at 2 and finds the stream's colon at 8.
  // "C:f.txt" is no drive root, so it is searched from 0 and refused for the colon at 1.
  const std::wstring_view rest =
      std::wstring_view(wide).substr(literal ? kLiteralPrefix.size() : 0);
  // A drive's colon is the only one a file's name may hold.
  const std::size_t colon =
      rest.find(L':', IsDriveRoot(rest) || (rest.size() == 2 && rest[1] == L':') ? 2 : 0);
  // `*system` is not written before this point, so a refused path leaves the caller's string as it
  // was.
  if (colon != std::wstring_view::npos) {
    return false;
  }
  *system = literal ? std::move(wide) : QRVSysLongPath(std::move(wide));
  return true;
}

bool SplitSystemPath(const std::wstring& path, std::wstring* folder, std::wstring* name) {
  // The separator goes to neither part: "\\?\C:\dir\f" gives "\\?\C:\dir" and "f". A path whose
  // only separator comes first, as in "\f", or that ends in one, fails and leaves both outputs
  // alone.
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash == 0 || slash + 1 == path.size()) {
    return false;
  }
  *folder = path.substr(0, slash);
  *name = path.substr(slash + 1);
  return true;
}

bool IsOwnedByUser(HANDLE handle) {
  const PSID user = UserSid();
  // With the user unknown nothing counts as owned; the null test also keeps EqualSid from getting
  // a null SID.
  return OwnerIs(handle, [user](PSID owner) { return user != nullptr && EqualSid(owner, user); });
}

bool IsOwnedByUserOrSystem(HANDLE handle) {
  return OwnerIs(handle, IsUserOrSystem);
}

bool DescriptorOwnerIsUserOrSystem(PSECURITY_DESCRIPTOR descriptor) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return descriptor != nullptr && GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) &&
         owner != nullptr && IsUserOrSystem(owner);
}

bool DescriptorLetsOthers(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  if (descriptor == nullptr ||
      !GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) {
    return true;
  }
  if (!present || list == nullptr) {
    return true;  // no access list: everyone may do everything
  }
  // An empty list, unlike a missing one, grants nothing: the loop does not run and the answer is
  // false.
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) {
      return true;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;  // a denial, or an entry only for what is created inside
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // SidStart is only the first DWORD of the SID, which runs on behind the structure, so its
    // address is the SID's.
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    // Both sides are mapped before they are compared: GENERIC_ALL shares no bit with
    // FILE_DELETE_CHILD (0x40) until it becomes FILE_ALL_ACCESS. One shared bit is enough, not the
    // whole of `rights`.
    if (!IsTrustedGrantee(sid) && (MapGeneric(allowed->Mask) & MapGeneric(rights)) != 0) {
      return true;
    }
  }
  return false;
}

bool OthersMay(HANDLE handle, ACCESS_MASK rights) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  const std::unique_ptr<void, LocalFreer> held(descriptor);
  return DescriptorLetsOthers(descriptor, rights);
}
