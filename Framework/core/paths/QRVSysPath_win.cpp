#include <windows.h>

#include <mutex>
#include <string_view>

#include "QRVSysWide_win.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

// A component is one name: no separator of either kind, and no ':' (a drive or a stream).
bool IsUsableComponent(const std::string& component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find_first_of("/\\:") == std::string::npos &&
         component.find('\0') == std::string::npos;
}

std::int32_t LastStatus() {
  return QRVSysStatusFromError(GetLastError());
}

// Files from this size up are emptied before they go, this much at a time.
constexpr ULONGLONG kEmptyBeforeRemovalBytes = 1024 * 1024;
constexpr ULONGLONG kEmptyStepBytes = 4 * 1024 * 1024;

// Removes the big file `path` of `size` bytes (as listed) through a handle of its own: marked for
// deletion, then emptied a few megabytes at a time, then closed. Where removing a name frees the
// file's data (in Wine, inside the server process that every thread's system calls go through),
// removing a big file by name on a worker held up the interface thread for tens of milliseconds;
// emptied first, the freeing is done in short steps by the removing thread. False, with nothing
// changed, for a small file, one with other names (its data is theirs too), or one that cannot
// be opened so: the caller then removes it by name as ever.
bool RemoveBigFileEmptied(const std::wstring& path, ULONGLONG size) {
  if (size < kEmptyBeforeRemovalBytes) {
    return false;
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  const bool removing =
      GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1 &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  if (removing) {
    ULONGLONG left = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    while (left > 0) {
      left = left > kEmptyStepBytes ? left - kEmptyStepBytes : 0;
      FILE_END_OF_FILE_INFO end{};
      end.EndOfFile.QuadPart = static_cast<LONGLONG>(left);
      if (!SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
        break;  // it goes all the same, as the handle closes
      }
    }
  }
  CloseHandle(file);
  return removing;
}

// Removes the file `path` of `size` bytes.
std::int32_t RemoveFileOfSize(const std::wstring& path, DWORD attributes, ULONGLONG size) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && RemoveBigFileEmptied(path, size)) {
    return QRVSysStatus::kOk;
  }
  return DeleteFileW(path.c_str()) ? QRVSysStatus::kOk : LastStatus();
}

// Removes `path` (wide, as given to the system) of `size` bytes and, for a directory,
// everything below it. A reparse point (a symbolic link or junction) is removed itself; what it
// points to stays.
std::int32_t RemoveTree(const std::wstring& path, DWORD attributes, ULONGLONG size) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!directory) {
    return RemoveFileOfSize(path, attributes, size);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
      std::int32_t status = QRVSysStatus::kOk;
      do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") {
          continue;
        }
        const std::int32_t rc =
            RemoveTree(path + L"\\" + found.cFileName, found.dwFileAttributes,
                       (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
        if (rc < 0 && status == QRVSysStatus::kOk) {
          status = rc;
        }
      } while (FindNextFileW(find, &found));
      FindClose(find);
      if (status < 0) {
        return status;
      }
    }
  }
  return RemoveDirectoryW(path.c_str()) ? QRVSysStatus::kOk : LastStatus();
}

}  // namespace

std::int32_t QRVSysPath::Append(const char* component) {
  if (component == nullptr || native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  const std::string name(component);
  if (!IsUsableComponent(name)) {
    return QRVSysStatus::kInvalidArgument;
  }
  if (native_.back() != '\\' && native_.back() != '/') {
    native_ += '\\';
  }
  native_ += name;
  return QRVSysStatus::kOk;
}

std::uint8_t QRVSysPath::IsDirectory(int /*flags*/) const {
  if (native_.empty()) {
    return 0;
  }
  // Through a link: GetFileAttributesW would describe the link itself.
  HANDLE handle = CreateFileW(QRVSysWide(native_).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool directory = GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(handle);
  return directory ? 1 : 0;
}

std::int32_t QRVSysPath::MakeDir() {
  if (native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  // The default security of the parent: below the user's own temporary directory, the user's.
  return CreateDirectoryW(QRVSysWide(native_).c_str(), nullptr) ? QRVSysStatus::kOk : LastStatus();
}

std::int32_t QRVSysPath::Remove(int recursive) {
  if (native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  const std::wstring path = QRVSysWide(native_);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return LastStatus();
  }
  const DWORD attributes = data.dwFileAttributes;
  const bool realDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                             (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (realDirectory && recursive != 0) {
    return RemoveTree(path, attributes, 0);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return RemoveDirectoryW(path.c_str()) ? QRVSysStatus::kOk : LastStatus();
  }
  return RemoveFileOfSize(path, attributes,
                          (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

namespace {

// An unusable temporary directory is reported once, not at every use.
void WarnUnusableTemporaryDirectory() {
  static std::once_flag once;
  std::call_once(once, [] {
    QRVSysTrace trace("ZINFramework");
    trace.Warning("The temporary directory has no exact UTF-8 name; it is not used");
  });
}

}  // namespace

std::int32_t QRVSysPathTemporary(QRVSysPath& path) {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD size = GetTempPathW(MAX_PATH + 2, buffer);
  if (size == 0 || size > MAX_PATH + 1) {
    return QRVSysStatus::kFailed;
  }
  std::wstring dir(buffer, size);
  // "C:\Users\me\AppData\Local\Temp\" without its last separator; a drive's root keeps it.
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) {
    dir.pop_back();
  }
  std::string utf8;
  if (!QRVSysNarrowExact(dir, utf8)) {
    WarnUnusableTemporaryDirectory();
    return QRVSysStatus::kFailed;
  }
  return path.Set(ZINUnicodeString(utf8.c_str()));
}
