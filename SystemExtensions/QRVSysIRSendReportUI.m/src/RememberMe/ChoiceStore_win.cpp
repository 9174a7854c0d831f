#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "ChoiceStoreSystem.h"
#include "KeyedLineFile.h"
#include "OwnedHandle_win.h"
#include "SystemPath_win.h"
#include "TempName.h"
#include "ZINFramework/ZINString.h"

namespace {

// Attempts at a fresh temporary name before the save gives up.
constexpr int kTemporaryNameAttempts = 64;
constexpr std::size_t kTemporaryNameLetters = 6;
// What lets another user change a file's content, or give themselves the right to.
constexpr ACCESS_MASK kChangingRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;

// A handle closed on every path out.
// The object at the name itself, never what a reparse point there leads to.
OwnedHandle OpenNoFollow(const std::wstring& path, DWORD access, DWORD share) {
  return OwnedHandle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
}

bool Information(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info);
}

bool IsDirectory(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReparsePoint(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A plain file of ours with one name: no reparse point, no second hard link.
bool IsSingleFileOfOurs(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return Information(handle, info) && !IsDirectory(*info) && !IsReparsePoint(*info) &&
         info->nNumberOfLinks == 1 && IsOwnedByUser(handle);
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Only a file of ours may be replaced; a link, a junction, a foreign file or a folder stays.
bool MayReplace(const std::wstring& path) {
  const OwnedHandle existing = OpenNoFollow(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!existing.valid()) {
    return IsMissing(GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  return Information(existing.get(), &info) && !IsDirectory(info) && !IsReparsePoint(info) &&
         IsOwnedByUser(existing.get());
}

std::u16string Units(const std::wstring& wide) {
  return std::u16string(wide.begin(), wide.end());
}

// A new file beside the choice file, created exclusively (never an existing file or link there),
// held open without delete sharing, so that nobody can rename it or put anything else at its name
// until the handle goes.
OwnedHandle CreateTemporary(const std::wstring& folder, const std::wstring& name,
                            std::wstring* temporary) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string letters;
    if (!AppendRandomLetters(kTemporaryNameLetters, &letters)) {
      break;
    }
    const std::wstring candidate =
        folder + L"\\." + name + L"." + std::wstring(letters.begin(), letters.end());
    OwnedHandle handle(CreateFileW(candidate.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle.valid()) {
      *temporary = candidate;
      return OwnedHandle(handle.release());
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  return OwnedHandle();
}

}  // namespace

// Opened without following a reparse point, and trusted only as a plain file of ours with one
// name, that no one else may change, of a sane size.
std::int32_t OpenTrustedChoiceReader(const char16_t* path, KeyedLineReader** reader) {
  std::string native;
  std::wstring system;
  if (KeyedLineNativePath(path, &native) != kKeyedLineOk || !ToSystemPath(native, &system)) {
    return kKeyedLineFailed;
  }
  OwnedHandle file = OpenNoFollow(system, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !IsSingleFileOfOurs(file.get(), &info) ||
      OthersMay(file.get(), kChangingRights) ||
      ((static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) >
          kChoiceMaxTrustedSize) {
    return kKeyedLineFailed;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    return kKeyedLineFailed;
  }
  file.release();  // the descriptor owns it now
  return KeyedLineReader::OpenDescriptor(reader, fd, kChoiceSeparator, kChoiceSeparator);
}

// The lines go through the runtime's UTF-8 text stream (KeyedLineWriter::Open) into a new file
// beside the choice file, which then replaces it (MoveFileExW: a link at the name is replaced
// itself, never followed).
bool ReplaceChoiceFile(const char16_t* path, const std::function<bool(KeyedLineWriter*)>& write) {
  std::wstring system;
  std::wstring folder;
  std::wstring name;
  if (!ToSystemPath(path, &system) || !SplitSystemPath(system, &folder, &name) ||
      !MayReplace(system)) {
    return false;
  }
  std::wstring temporary;
  OwnedHandle held = CreateTemporary(folder, name, &temporary);
  if (!held.valid()) {
    return false;
  }
  KeyedLineWriter* writer = nullptr;
  bool complete = KeyedLineWriter::Open(&writer, Units(temporary).c_str(), kChoiceSeparator,
                                        kChoiceSeparator) == kKeyedLineOk;
  if (complete) {
    complete = write(writer);
  }
  KeyedLineWriter::Close(&writer);
  BY_HANDLE_FILE_INFORMATION info{};
  complete = complete && IsSingleFileOfOurs(held.get(), &info);
  held.Close();  // the rename needs the name free of handles that do not share deletion
  // Checked again right before the rename: what is at the name may have changed meanwhile.
  if (!complete || !MayReplace(system) ||
      !MoveFileExW(temporary.c_str(), system.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

// A file of ours, or a link or junction of ours (the link itself); a folder stays.
bool ForgetChoiceFile(const char16_t* path) {
  std::wstring system;
  if (!ToSystemPath(path, &system)) {
    return false;
  }
  OwnedHandle existing = OpenNoFollow(system, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!existing.valid()) {
    return IsMissing(GetLastError());  // a missing file is no error
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!Information(existing.get(), &info) || !IsOwnedByUser(existing.get())) {
    return false;
  }
  existing.Close();
  if (!IsReparsePoint(info)) {
    return !IsDirectory(info) && DeleteFileW(system.c_str());
  }
  return IsDirectory(info) ? RemoveDirectoryW(system.c_str()) : DeleteFileW(system.c_str());
}
