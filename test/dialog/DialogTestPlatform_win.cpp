#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <memory>

#include "DialogTestPlatform.h"
#include "FolderOpener_win.h"
#include "ZINFramework/ZINString.h"

// GetTempPathW reads TMP first.
const char* const kTemporaryDirectoryVariable = "TMP";
// The C runtime removes a variable set to "" (_wputenv_s): one character is the least it keeps.
const char* const kEmptiestValue = "0";
const char* const kStateHomeVariable = "LOCALAPPDATA";
const char* const kMissingProgram = "C:\\nonexistent\\acme\\draw.exe";

namespace {

BOOL WINAPI QuietLauncher(SHELLEXECUTEINFOW* info) {
  info->hProcess = nullptr;  // as when a running file browser took the folder
  return TRUE;
}

}  // namespace

struct QuietOpener::Saved {
  ShellLauncher launcher = nullptr;
};

QuietOpener::QuietOpener() : saved_(std::make_unique<Saved>()) {
  saved_->launcher = SetShellLauncherForTesting(&QuietLauncher);
}

QuietOpener::~QuietOpener() {
  SetShellLauncherForTesting(saved_->launcher);
}

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// The file itself, never what a reparse point names.
class FileInformation {
 public:
  explicit FileInformation(const std::string& path) {
    const HANDLE file =
        CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ok_ = GetFileInformationByHandle(file, &info_) != 0;
      ownedByUser_ = OwnedByUser(file);
      CloseHandle(file);
    }
  }
  bool ok() const { return ok_; }
  const BY_HANDLE_FILE_INFORMATION& info() const { return info_; }
  bool ownedByUser() const { return ownedByUser_; }

 private:
  // Whether the file's owner is the user this process runs as, or the owner the process gives
  // what it makes (an elevated administrator's files belong to the Administrators group).
  static bool OwnedByUser(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    bool same = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      const auto sid = [token](TOKEN_INFORMATION_CLASS kind,
                               std::unique_ptr<unsigned char[]>& buffer) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        buffer = std::make_unique<unsigned char[]>(size);
        return size != 0 && GetTokenInformation(token, kind, buffer.get(), size, &size);
      };
      std::unique_ptr<unsigned char[]> user, defaultOwner;
      same = (sid(TokenUser, user) &&
              EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid)) ||
             (sid(TokenOwner, defaultOwner) &&
              EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(defaultOwner.get())->Owner));
      CloseHandle(token);
    }
    LocalFree(descriptor);
    return same;
  }

  BY_HANDLE_FILE_INFORMATION info_{};
  bool ok_ = false;
  bool ownedByUser_ = false;
};

}  // namespace

std::string NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '/') {
      c = '\\';
    }
  }
  return native;
}

bool MakePrivateDirectory(const std::string& path) {
  // The ACL is the parent's, which is the test's private temporary directory.
  return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0;
}

bool MakePrivateFile(const std::string& path) {
  // A new file in a private directory already has the rights a save gives: the parent's.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

std::uint64_t FileIdentity(const std::string& path) {
  const FileInformation file(path);
  return file.ok() ? (static_cast<std::uint64_t>(file.info().nFileIndexHigh) << 32) |
                         file.info().nFileIndexLow
                   : 0;
}

std::uint64_t FileSize(const std::string& path) {
  const FileInformation file(path);
  return file.ok() ? (static_cast<std::uint64_t>(file.info().nFileSizeHigh) << 32) |
                         file.info().nFileSizeLow
                   : 0;
}

std::string PrivateFileProblems(const std::string& path) {
  const FileInformation file(path);
  if (!file.ok()) {
    return "no such file";
  }
  std::string problems;
  const DWORD attributes = file.info().dwFileAttributes;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    problems += "not a regular file; ";
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    problems += "read-only; ";
  }
  if (!file.ownedByUser()) {
    problems += "not owned by the user; ";
  }
  if (file.info().nNumberOfLinks != 1) {
    problems += std::to_string(file.info().nNumberOfLinks) + " names; ";
  }
  return problems;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW((Wide(directory) + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(ZINUtf16ToUtf8(std::u16string(name.begin(), name.end())));
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}
