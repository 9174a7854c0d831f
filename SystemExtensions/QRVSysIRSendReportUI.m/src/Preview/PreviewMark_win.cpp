#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "PreviewMark.h"
#include "SystemPath_win.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr DWORD kMarkLength = sizeof kPreviewMarkText - 1;

// How long the folder's own dialog tries to reach its mark while another dialog looks at it
// (which takes a moment), before it lets the lock go first.
constexpr auto kMarkBusyFor = std::chrono::seconds(2);
constexpr auto kMarkBusyPause = std::chrono::milliseconds(1);

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = ZINUtf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// The whole file, far beyond what it holds, so that no other handle may lock any of it.
bool Lock(HANDLE file, bool wait) {
  OVERLAPPED from{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &from) != 0;
}

void Unlock(HANDLE file) {
  OVERLAPPED from{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from);
}

// The folder itself, never what a reparse point leads to, owned by this user.
bool IsOwnFolder(const std::wstring& folder) {
  HANDLE handle =
      CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool own = GetFileInformationByHandle(handle, &info) &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                   IsOwnedByUser(handle);
  CloseHandle(handle);
  return own;
}

// True when the folder `folder` is an abandoned preview: an intact mark that nobody holds. The
// mark is let go again before the folder can be removed.
bool IsAbandoned(const std::wstring& folder) {
  if (!IsOwnFolder(folder)) {
    return false;
  }
  const std::wstring markName = folder + L"\\" + Wide(kPreviewMarkName);
  HANDLE mark = CreateFileW(markName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (mark == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool abandoned =
      GetFileType(mark) == FILE_TYPE_DISK && GetFileInformationByHandle(mark, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      info.nNumberOfLinks == 1 && info.nFileSizeHigh == 0 && info.nFileSizeLow == kMarkLength &&
      IsOwnedByUser(mark);
  // Held: its dialog is alive (or is only now writing the mark).
  if (abandoned && Lock(mark, false)) {
    char text[kMarkLength] = {};
    DWORD got = 0;
    abandoned = ReadFile(mark, text, kMarkLength, &got, nullptr) && got == kMarkLength &&
                std::memcmp(text, kPreviewMarkText, kMarkLength) == 0;
    Unlock(mark);
  } else {
    abandoned = false;
  }
  CloseHandle(mark);
  return abandoned;
}

// Everything in `folder` (a system path; `native` is its framework name) but its mark. The first
// failure's status, once all was tried.
std::int32_t RemoveAllButTheMark(const std::wstring& folder, const std::string& native) {
  const std::wstring markName = Wide(kPreviewMarkName);
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    return QRVSysStatus::kFailed;
  }
  std::int32_t status = QRVSysStatus::kOk;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L".." || name == markName) {
      continue;
    }
    QRVSysPath entry;
    const std::string utf8 = ZINUtf16ToUtf8(std::u16string(name.begin(), name.end()));
    std::int32_t rc = entry.Set(ZINUnicodeString((native + "\\" + utf8).c_str()));
    if (rc >= 0) {
      rc = entry.Remove(1);
    }
    if (rc < 0 && status == QRVSysStatus::kOk) {
      status = rc;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return status;
}

// Asks for the mark `markName` to be deleted once its last handle closes, which is then the
// lock's: meanwhile nobody can open it. False when that could not be asked.
bool DeleteWithTheLock(const std::wstring& markName) {
  const auto giveUp = std::chrono::steady_clock::now() + kMarkBusyFor;
  for (;;) {
    HANDLE mark = CreateFileW(markName.c_str(), DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (mark != INVALID_HANDLE_VALUE) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      const bool asked =
          SetFileInformationByHandle(mark, FileDispositionInfo, &disposition, sizeof disposition);
      CloseHandle(mark);
      return asked;
    }
    // Another dialog has it open for a look, which shares no deletion.
    if (GetLastError() != ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() > giveUp) {
      return false;
    }
    std::this_thread::sleep_for(kMarkBusyPause);
  }
}

}  // namespace

std::unique_ptr<PreviewMark> PreviewMark::Make(const std::string& folder) {
  std::wstring system;
  if (!ToSystemPath(folder, &system)) {
    return nullptr;
  }
  // Others may open it to try its lock and read it. Deletion is shared for the folder's own
  // removal, which deletes the mark through a second handle while this one keeps the lock.
  HANDLE mark =
      CreateFileW((system + L"\\" + Wide(kPreviewMarkName)).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (mark == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  // Locked before it says anything: a dialog that looks in meanwhile finds it empty, or locked.
  DWORD written = 0;
  if (!Lock(mark, true) || !WriteFile(mark, kPreviewMarkText, kMarkLength, &written, nullptr) ||
      written != kMarkLength) {
    CloseHandle(mark);
    return nullptr;
  }
  return std::unique_ptr<PreviewMark>(new PreviewMark(reinterpret_cast<std::intptr_t>(mark)));
}

PreviewMark::~PreviewMark() {
  Close();
}

std::int32_t PreviewMark::RemoveFolder(QRVSysPath& folder) {
  std::wstring system;
  if (!ToSystemPath(folder.GetNative(), &system)) {
    return QRVSysStatus::kInvalidArgument;
  }
  // An open file cannot be removed: all else goes first, under the lock.
  if (const std::int32_t rc = RemoveAllButTheMark(system, folder.GetNative()); rc < 0) {
    return rc;
  }
  const std::wstring markName = system + L"\\" + Wide(kPreviewMarkName);
  const bool deleting = DeleteWithTheLock(markName);
  Close();  // the mark goes with its lock
  if (!deleting && !DeleteFileW(markName.c_str())) {
    return QRVSysStatus::kFailed;
  }
  return folder.Remove(0);  // empty now
}

void PreviewMark::Close() {
  if (handle_ != 0) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // the lock goes with it
    handle_ = 0;
  }
}

std::vector<std::string> RemoveAbandonedPreviews(const std::string& temporary) {
  std::vector<std::string> removed;
  std::wstring system;
  if (!ToSystemPath(temporary, &system)) {
    return removed;
  }
  std::vector<std::wstring> candidates;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((system + L"\\apprp_*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    return removed;
  }
  do {
    std::string name;
    const std::wstring wide = found.cFileName;
    name = ZINUtf16ToUtf8(std::u16string(wide.begin(), wide.end()));
    if (IsPreviewFolderName(name)) {
      candidates.push_back(wide);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  for (const std::wstring& name : candidates) {
    if (!IsAbandoned(system + L"\\" + name)) {
      continue;
    }
    const std::string utf8 = ZINUtf16ToUtf8(std::u16string(name.begin(), name.end()));
    QRVSysPath path;
    if (path.Set(ZINUnicodeString((temporary + "\\" + utf8).c_str())) >= 0 && path.Remove(1) >= 0) {
      removed.push_back(utf8);
    }
  }
  return removed;
}
