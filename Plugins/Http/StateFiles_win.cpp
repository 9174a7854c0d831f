#include <windows.h>

#include <memory>
#include <vector>

#include "PluginFiles.h"
#include "PluginFiles_win.h"
#include "StateFiles.h"
#include "ZINFramework/QRVSysErrorText.h"
#include "ZINFramework/QRVSysPrivateAccess.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;
// What opens a folder to look at it and to list it; without FILE_SHARE_DELETE, so that nobody
// renames or removes it while it is held.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Native(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

SECURITY_ATTRIBUTES* PrivateFolderSecurity() {
  return static_cast<SECURITY_ATTRIBUTES*>(QRVSysPrivateSecurity(true));
}

SECURITY_ATTRIBUTES* PrivateFileSecurity() {
  return static_cast<SECURITY_ATTRIBUTES*>(QRVSysPrivateSecurity(false));
}

// Turns a Windows file time into Unix seconds, dropping the fraction; times before 1970 become 0
// instead of wrapping around. For example, 116444736015000000 ticks are 1.5 seconds past 1970 and
// give 1.
std::time_t TimeOf(const FILETIME& time) {
  ULARGE_INTEGER ticks{};
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  // 100 ns ticks since 1601.
  constexpr unsigned long long kTicksTo1970 = 116444736000000000ULL;
  return ticks.QuadPart < kTicksTo1970
             ? 0
             : static_cast<std::time_t>((ticks.QuadPart - kTicksTo1970) / 10000000ULL);
}

// `name` below the folder, never through a final reparse point.
HANDLE OpenBelow(const std::string& path, DWORD access, DWORD sharing, DWORD disposition,
                 DWORD flags, SECURITY_ATTRIBUTES* security = nullptr) {
  return CreateFileW(WideName(path).c_str(), access, sharing, security, disposition,
                     flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The attributes of what `path` opened as `handle`, a reparse point shown as one. Wine follows a
// final link even when asked not to, and shows the link only on its name: while the handle is
// held, the name still names what it opened, so its own attributes are read as well.
bool AttributesOf(HANDLE handle, const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
  if (!GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  const DWORD named = GetFileAttributesW(WideName(path).c_str());
  // When the name cannot be looked up, what the handle told stands as it is.
  if (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    information.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return true;
}

// What the file opened as `handle` at `path` is, never following it.
bool StatusOfHandle(HANDLE handle, const std::string& path, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!AttributesOf(handle, path, information)) {
    return false;
  }
  const DWORD attributes = information.dwFileAttributes;
  status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileStatus::Kind::kLink
                : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileStatus::Kind::kFolder
                : GetFileType(handle) == FILE_TYPE_DISK          ? FileStatus::Kind::kRegular
                                                                 : FileStatus::Kind::kOther;
  bool own = false;
  bool shared = true;
  const bool told = QRVSysOwnerAndSharing(handle, own, shared);
  status.own = told && own;
  status.shared = !told || shared;
  status.links = information.nNumberOfLinks;
  status.modified = TimeOf(information.ftLastWriteTime);
  status.size =
      (static_cast<long long>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  status.volume = information.dwVolumeSerialNumber;
  status.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

// The private file at `path` opened with `access` and `disposition`, never through a reparse
// point, then checked on what was opened; INVALID_HANDLE_VALUE with `why` (a phrase after its
// name).
HANDLE OpenPrivateBelow(const std::string& path, DWORD access, DWORD disposition,
                        SECURITY_ATTRIBUTES* security, FileStatus& status, std::string& why) {
  OwnedHandle file(
      OpenBelow(path, access, kAllSharing, disposition, FILE_ATTRIBUTE_NORMAL, security));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
              ? "is missing"
              : "cannot be opened: " + QRVSysErrorText(error);
    return INVALID_HANDLE_VALUE;
  }
  if (!StatusOfHandle(file.get(), path, status)) {
    why = "cannot be read: " + QRVSysErrorText(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  why = PrivateFileProblem(status);
  return why.empty() ? file.release() : INVALID_HANDLE_VALUE;
}

}  // namespace

// Calling it again does nothing, since native_ is back at kNone.
void FileLock::Release() {
  if (native_ != kNone) {
    CloseHandle(Native(native_));  // releases the lock
    native_ = kNone;
  }
}

bool PrivateFolder::OpenChild(const PrivateFolder& parent, const std::string& name,
                              std::string& why) {
  Close();
  path_ = parent.path_ + "\\" + name;
  OwnedHandle folder(
      OpenBelow(path_, kFolderAccess, kFolderSharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!folder.valid() || !AttributesOf(folder.get(), path_, information)) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    why = "not a folder (a reparse point?)";
    return false;
  }
  native_ = reinterpret_cast<std::intptr_t>(folder.release());
  return true;
}

bool PrivateFolder::IsPrivate(std::string& why) const {
  bool own = false;
  bool shared = true;
  if (!QRVSysOwnerAndSharing(Native(native_), own, shared)) {
    why = "its owner cannot be told";
  } else if (!own) {
    why = "not owned by this user";
  } else if (shared) {
    why = "writable by others";
  } else {
    return true;
  }
  return false;
}

void PrivateFolder::Close() {
  if (native_ != kNone) {
    CloseHandle(Native(native_));
    native_ = kNone;
  }
}

// An index is unique only within its volume, so two handles name the same folder only when both
// numbers agree. The outputs are left alone on failure.
bool PrivateFolder::Identity(std::uint64_t& volume, std::uint64_t& index) const {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(Native(native_), &information)) {
    return false;
  }
  volume = information.dwVolumeSerialNumber;
  // The index comes in two halves: a high part of 1 and a low part of 2 make 4294967298.
  index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

// The order is the file system's own. A folder that cannot be listed gives an empty list, just as
// an empty one does.
std::vector<std::string> PrivateFolder::Names() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileExW(WideName(path_ + "\\*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    std::string name;
    const std::wstring wide = found.cFileName;
    // A name with a lone surrogate has no UTF-8 form: nothing of the plug-in's own.
    if (wide != L"." && wide != L".." && NarrowExact(wide, name)) {
      names.push_back(name);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

bool PrivateFolder::Status(const std::string& name, FileStatus& status, std::string& why) const {
  const std::string path = path_ + "\\" + name;
  const OwnedHandle file(OpenBelow(path, FILE_READ_ATTRIBUTES | READ_CONTROL, kAllSharing,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid() || !StatusOfHandle(file.get(), path, status)) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  return true;
}

// A link counts as existing even when its target is gone. Any failure to read the attributes
// counts as absent; NothingAt draws the finer line.
bool PrivateFolder::Exists(const std::string& name) const {
  return GetFileAttributesW(WideName(path_ + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PrivateFolder::MakeFolder(const std::string& name, std::string& why) const {
  if (!CreateDirectoryW(WideName(path_ + "\\" + name).c_str(), PrivateFolderSecurity())) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  return true;
}

bool PrivateFolder::Rename(const std::string& from, const std::string& to, bool& taken,
                           std::string& why) const {
  taken = false;
  // Without MOVEFILE_REPLACE_EXISTING nothing at `to` is ever replaced; the move is on the disk
  // once it returns.
  if (MoveFileExW(WideName(path_ + "\\" + from).c_str(), WideName(path_ + "\\" + to).c_str(),
                  MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD error = GetLastError();
  taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  why = QRVSysErrorText(error);
  return false;
}

bool PrivateFolder::Replace(const std::string& from, const std::string& to,
                            std::string& why) const {
  if (!MoveFileExW(WideName(path_ + "\\" + from).c_str(), WideName(path_ + "\\" + to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  return true;
}

// A file that was already gone counts as removed.
bool PrivateFolder::RemoveFile(const std::string& name) const {
  return DeleteFileW(WideName(path_ + "\\" + name).c_str()) ||
         GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Goes one level deep: files and links inside are removed, but a real subfolder stays, makes the
// last step fail and so gives false. A folder that is already gone gives true.
bool PrivateFolder::RemoveFolder(const std::string& name) const {
  PrivateFolder folder;
  std::string why;
  if (!folder.OpenChild(*this, name, why)) {
    return !Exists(name);
  }
  for (const std::string& file : folder.Names()) {
    // A link is removed itself, never what it points to; a folder inside is left.
    const std::wstring wide = WideName(folder.path_ + "\\" + file);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      continue;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      // The result is not looked at here, because a file that stays behind makes the removal of
      // the folder fail below.
      DeleteFileW(wide.c_str());
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      RemoveDirectoryW(wide.c_str());
    }
  }
  // The held handle does not share deletion, so RemoveDirectoryW would fail while it is open.
  folder.Close();
  return RemoveDirectoryW(WideName(path_ + "\\" + name).c_str()) || !Exists(name);
}

PrivateFolder::ReadResult PrivateFolder::ReadSmallFile(const std::string& name, std::size_t largest,
                                                       std::string& text, std::string& why) const {
  text.clear();
  FileStatus status;
  const OwnedHandle file(
      OpenPrivateBelow(path_ + "\\" + name, GENERIC_READ, OPEN_EXISTING, nullptr, status, why));
  if (!file.valid()) {
    return why == "is missing" ? ReadResult::kMissing : ReadResult::kRefused;
  }
  bool ok = static_cast<unsigned long long>(status.size) <= largest;
  char buffer[4096];
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      ok = false;
    } else if (got == 0) {
      break;
    } else {
      text.append(buffer, got);
      ok = text.size() <= largest;
    }
  }
  if (!ok) {
    why = "is larger than " + std::to_string(largest) + " bytes or cannot be read";
    text.clear();
    return ReadResult::kRefused;
  }
  return ReadResult::kRead;
}

int PrivateFolder::OpenPrivateFile(const std::string& name, long long& size,
                                   std::string& why) const {
  FileStatus status;
  OwnedHandle file(
      OpenPrivateBelow(path_ + "\\" + name, GENERIC_READ, OPEN_EXISTING, nullptr, status, why));
  size = file.valid() ? status.size : 0;
  return file.valid() ? DescriptorOf(file.release(), true) : -1;
}

bool PrivateFolder::WriteAtomically(const std::string& name, const std::string& bytes,
                                    std::string& why, MoveSync /*sync*/) const {
  const std::string temporary = path_ + "\\." + name + "." + RandomHex(6) + ".tmp";
  HANDLE handle = OpenBelow(temporary, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            PrivateFileSecurity());
  if (handle == INVALID_HANDLE_VALUE) {
    why = "cannot create a file: " + QRVSysErrorText(GetLastError());
    return false;
  }
  const int fd = DescriptorOf(handle, false);
  bool ok = fd >= 0 && WriteAll(fd, bytes.data(), bytes.size()) && FlushFile(fd);
  DWORD error = GetLastError();
  CloseFile(fd);
  if (ok && !MoveFileExW(WideName(temporary).c_str(), WideName(path_ + "\\" + name).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    ok = false;
  }
  if (!ok) {
    why = "cannot write '" + name + "': " + QRVSysErrorText(error);
    DeleteFileW(WideName(temporary).c_str());
  }
  return ok;
}

bool PrivateFolder::CopyInto(int source, const std::string& name, long long& bytes,
                             std::string& why) const {
  const std::string path = path_ + "\\" + name;
  HANDLE handle =
      OpenBelow(path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, PrivateFileSecurity());
  if (handle == INVALID_HANDLE_VALUE) {
    why = "cannot create the copy: " + QRVSysErrorText(GetLastError());
    return false;
  }
  const int target = DescriptorOf(handle, false);
  bytes = 0;
  std::vector<char> buffer(kChunk);
  bool ok = target >= 0;
  while (ok) {
    const long long n = ReadAt(source, buffer.data(), buffer.size(), bytes);
    if (n < 0) {
      why = "cannot read the archive: " + QRVSysErrorText(GetLastError());
      ok = false;
    } else if (n == 0) {
      break;
    } else if (!WriteAll(target, buffer.data(), static_cast<std::size_t>(n))) {
      why = "cannot write the copy: " + QRVSysErrorText(GetLastError());
      ok = false;
    } else {
      bytes += n;
    }
  }
  if (ok && !FlushFile(target)) {
    why = "cannot write the copy: " + QRVSysErrorText(GetLastError());
    ok = false;
  }
  CloseFile(target);
  if (!ok) {
    DeleteFileW(WideName(path).c_str());
  }
  return ok;
}

bool PrivateFolder::Touch(const std::string& name, std::string& why) const {
  const OwnedHandle file(OpenBelow(path_ + "\\" + name, GENERIC_READ | GENERIC_WRITE, kAllSharing,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, PrivateFileSecurity()));
  if (!file.valid() || !FlushFileBuffers(file.get())) {
    why = QRVSysErrorText(GetLastError());
    return false;
  }
  return true;
}

PrivateFolder::LockResult PrivateFolder::Lock(const std::string& name, FileLock& lock,
                                              std::uint64_t& volume, std::uint64_t& index,
                                              bool create) const {
  lock.Release();
  // Every kind of sharing, so that the folder that holds it can still be renamed while it is
  // held, which is how a report leaves the spool.
  FileStatus status;
  std::string why;
  OwnedHandle file(OpenPrivateBelow(path_ + "\\" + name, GENERIC_READ | GENERIC_WRITE,
                                    create ? OPEN_ALWAYS : OPEN_EXISTING, PrivateFileSecurity(),
                                    status, why));
  if (!file.valid()) {
    return why == "is missing" ? LockResult::kMissing : LockResult::kFailed;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    return GetLastError() == ERROR_LOCK_VIOLATION ? LockResult::kBusy : LockResult::kFailed;
  }
  volume = status.volume;
  index = status.index;
  lock.native_ = reinterpret_cast<std::intptr_t>(file.release());
  return LockResult::kLocked;
}

void PrivateFolder::Flush() const {
  // Nothing to do: every move here is made with MOVEFILE_WRITE_THROUGH, which returns once the
  // move is on the disk, and every file is flushed before it is moved.
}

// True only when the system says that the name or a folder above it is missing. Other errors, such
// as access denied, give false, since something may be there.
bool NothingAt(const std::string& path) {
  if (GetFileAttributesW(WideName(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
