#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QRVSysZipBounds.h"
#include "QRVSysZipFilePrivate.h"
#include "ZINFramework/QRVSysStatus.h"
#include "core/paths/QRVSysWide_win.h"

namespace {

using QRVSysZipRules::kEntryCost;

// Big reads keep libarchive's copies and our WriteFile calls few.
constexpr std::size_t kReadBlock = 1u << 20;

// A handle closed on every path out.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now and tells whether the close succeeded (a late disk-full, say).
  bool Close() {
    bool ok = true;
    if (valid()) {
      ok = CloseHandle(handle_) != 0;
      handle_ = INVALID_HANDLE_VALUE;
    }
    return ok;
  }

 private:
  HANDLE handle_;
};

std::int32_t WriteFailure(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? QRVSysStatus::kNoSpace
                                                                     : QRVSysStatus::kFailed;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A name that Windows takes for a device wherever it stands, with any extension: CON, PRN, AUX,
// NUL, COM1..COM9, LPT1..LPT9 (also with the superscript digits ¹²³), CONIN$ and CONOUT$.
bool IsDeviceName(std::string_view component) {
  std::string base(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') {
    base.pop_back();
  }
  std::transform(base.begin(), base.end(), base.begin(), Upper);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// A component that Windows would not create as written: a device, a name it would shorten
// (trailing dots and spaces are stripped silently, so "a." is "a"), or one holding a character
// that means something else (':' names a drive or a stream, '*' and '?' are wildcards).
bool IsWindowsUnsafe(std::string_view component) {
  if (component.find_first_of(":*?\"<>|") != std::string_view::npos) {
    return true;
  }
  if (component.back() == '.' || component.back() == ' ') {
    return true;
  }
  return IsDeviceName(component);
}

// Entry names as Windows reads them: both '/' and '\' separate (Windows takes either), and a
// component it would not create as written is refused.
constexpr QRVSysZipRules::NameRules kNames{"/\\", IsWindowsUnsafe};

// Opens `path` without following a final reparse point; the handle keeps the directory in place
// (no FILE_SHARE_DELETE: it cannot be renamed or replaced while entries go below it).
Handle OpenNoFollow(const std::wstring& path, DWORD access) {
  return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// What the handle's object is: a directory that is no reparse point, a reparse point, or other.
enum class Kind { kDirectory, kReparsePoint, kOther };

Kind KindOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    return Kind::kOther;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Kind::kReparsePoint;
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kDirectory : Kind::kOther;
}

// Opens (making it when missing) the directory `path`, never through a link or junction. A
// directory that only a longer name implies is made as if the archive held it as an entry of its
// own, of `pathLength` bytes, and spends the same before it is made.
std::int32_t OpenDirectory(QRVSysZipRules::Bounds& bounds, const std::wstring& path,
                           std::size_t pathLength, bool implied, Handle& out) {
  Handle handle = OpenNoFollow(path, FILE_READ_ATTRIBUTES);
  if (!handle.valid()) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return QRVSysStatus::kFailed;
    }
    if (implied) {
      const std::int32_t status = bounds.Spend(kEntryCost + pathLength);
      if (status < 0) {
        return status;
      }
    }
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return WriteFailure(GetLastError());
    }
    handle = OpenNoFollow(path, FILE_READ_ATTRIBUTES);
    if (!handle.valid()) {
      return QRVSysStatus::kFailed;
    }
  }
  switch (KindOf(handle.get())) {
    case Kind::kDirectory:
      out = std::move(handle);
      return QRVSysStatus::kOk;
    case Kind::kReparsePoint:
      return QRVSysStatus::kUnsafeEntry;  // an escape attempt
    case Kind::kOther:
      break;
  }
  return QRVSysStatus::kExists;  // a file of an earlier entry
}

// libarchive reads the archive through these, over the handle that Open checked.
struct ArchiveSource {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::vector<char> buffer = std::vector<char>(kReadBlock);
};

la_ssize_t ReadArchive(archive* a, void* data, const void** block) {
  auto* source = static_cast<ArchiveSource*>(data);
  DWORD read = 0;
  if (!ReadFile(source->file, source->buffer.data(), static_cast<DWORD>(source->buffer.size()),
                &read, nullptr)) {
    archive_set_error(a, EIO, "read failed");
    return -1;
  }
  *block = source->buffer.data();
  return static_cast<la_ssize_t>(read);
}

la_int64_t SeekArchive(archive* /*a*/, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<ArchiveSource*>(data);
  const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                       : whence == SEEK_CUR ? FILE_CURRENT
                                            : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(source->file, distance, &position, method)) {
    return ARCHIVE_FATAL;
  }
  return position.QuadPart;
}

la_int64_t SkipArchive(archive* a, void* data, la_int64_t request) {
  const la_int64_t before = SeekArchive(a, data, 0, SEEK_CUR);
  if (before < 0 || SeekArchive(a, data, request, SEEK_CUR) < 0) {
    return 0;  // libarchive reads over what it wanted skipped
  }
  return request;
}

// A file's data through WriteFile, in chunks a DWORD can count.
class HandleFile final : public QRVSysZipFilePrivate::EntryFile {
 public:
  explicit HandleFile(HANDLE file) : file_(file) {}
  bool Seek(std::uint64_t offset) override {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file_, distance, nullptr, FILE_BEGIN) != 0;
  }
  std::int32_t Write(const char* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file_, data + done, chunk, &written, nullptr)) {
        return WriteFailure(GetLastError());
      }
      done += written;
    }
    return QRVSysStatus::kOk;
  }
  std::int32_t Extend(std::uint64_t length) override {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file_, &size) && static_cast<std::uint64_t>(size.QuadPart) < length) {
      LARGE_INTEGER end{};
      end.QuadPart = static_cast<LONGLONG>(length);
      if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) {
        return WriteFailure(GetLastError());
      }
    }
    return QRVSysStatus::kOk;
  }

 private:
  HANDLE file_;
};

class WindowsZipFile final : public QRVSysZipFilePrivate {
 public:
  std::int32_t Open(const std::string& path) override;
  std::int32_t Extract(const std::string& target, bool keepFolders) override;
  std::int32_t Close() override;

 private:
  std::int32_t ExtractEntry(archive_entry* entry, const std::wstring& target, bool keepFolders);

  Handle archiveFile_;
  ArchiveSource source_;
};

}  // namespace

QRVSysZipFilePrivate* QRVSysZipFilePrivate::Make() {
  return new WindowsZipFile;
}

std::int32_t WindowsZipFile::Open(const std::string& path) {
  if (reader_.handle != nullptr) {
    return QRVSysStatus::kFailed;  // already open
  }
  Handle file(CreateFileW(QRVSysWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED &&
        (GetFileAttributesW(QRVSysWide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        GetFileAttributesW(QRVSysWide(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return QRVSysStatus::kBadArchive;  // a directory
    }
    return QRVSysStatusFromError(error) == QRVSysStatus::kNotFound ? QRVSysStatus::kNotFound
                                                                   : QRVSysStatus::kFailed;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
    return QRVSysStatus::kBadArchive;
  }
  if (!NewReader()) {
    return QRVSysStatus::kFailed;
  }
  archive* a = reader_.handle;
  source_.file = file.get();
  archive_read_set_read_callback(a, ReadArchive);
  archive_read_set_seek_callback(a, SeekArchive);
  archive_read_set_skip_callback(a, SkipArchive);
  archive_read_set_callback_data(a, &source_);
  // The format is recognised while opening: anything but a ZIP archive fails here.
  if (archive_read_open1(a) != ARCHIVE_OK) {
    reader_.Free();
    source_.file = INVALID_HANDLE_VALUE;
    return QRVSysStatus::kBadArchive;
  }
  archiveSize_ = static_cast<std::uint64_t>(size.QuadPart);
  archiveFile_ = std::move(file);
  extracted_ = false;
  bytesWritten = 0;
  return QRVSysStatus::kOk;
}

std::int32_t WindowsZipFile::Extract(const std::string& target, bool keepFolders) {
  if (reader_.handle == nullptr || extracted_) {
    return QRVSysStatus::kFailed;  // not open, or the stream was read already
  }
  extracted_ = true;
  bytesWritten = 0;
  std::wstring root = QRVSysWide(target);
  while (root.size() > 1 && (root.back() == L'\\' || root.back() == L'/')) {
    root.pop_back();
  }
  // The target itself is not followed: a link or junction swapped in for it would redirect
  // everything. Held open without delete sharing, it stays where it is until the end.
  const Handle targetHandle = OpenNoFollow(root, FILE_READ_ATTRIBUTES);
  if (!targetHandle.valid()) {
    return QRVSysStatusFromError(GetLastError()) == QRVSysStatus::kNotFound
               ? QRVSysStatus::kNotFound
               : QRVSysStatus::kFailed;
  }
  switch (KindOf(targetHandle.get())) {
    case Kind::kDirectory:
      break;
    case Kind::kReparsePoint:
      return QRVSysStatus::kUnsafeEntry;
    case Kind::kOther:
      return QRVSysStatus::kNotFound;
  }
  bounds_ = QRVSysZipRules::Bounds{};
  bounds_.budget = QRVSysZipRules::Budget(archiveSize_, [&](std::uint64_t& free) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW((root + L"\\").c_str(), &available, nullptr, nullptr)) {
      return false;
    }
    free = available.QuadPart;
    return true;
  });
  return ExtractEntries(
      [&](archive_entry* entry) { return ExtractEntry(entry, root, keepFolders); });
}

std::int32_t WindowsZipFile::ExtractEntry(archive_entry* entry, const std::wstring& target,
                                          bool keepFolders) {
  // Names as stored, in the wide form libarchive keeps on Windows (its narrow forms go through
  // the ANSI code page, or are not there at all); a name with no exact UTF-8 form is refused.
  const wchar_t* wide = archive_entry_pathname_w(entry);
  std::string utf8;
  if (wide == nullptr || !QRVSysNarrowExact(wide, utf8)) {
    return QRVSysStatus::kUnsafeEntry;
  }
  bool isDirectory = false;
  bool make = false;
  const std::int32_t admitted = Admit(entry, utf8, kNames, keepFolders, isDirectory, make);
  if (admitted < 0 || !make) {
    return admitted;
  }

  // Each folder on the way stays open, and so in place, until the entry is written.
  const std::size_t folders = isDirectory ? components_.size() : components_.size() - 1;
  std::vector<Handle> chain;
  chain.reserve(folders);
  std::wstring path = target;
  std::size_t pathLength = 0;
  for (std::size_t i = 0; i < folders; ++i) {
    path += L'\\';
    path += QRVSysWideText(components_[i]);
    pathLength += (i == 0 ? 0 : 1) + components_[i].size();
    // The last folder of a directory entry is the entry itself, spent for already.
    const bool implied = !isDirectory || i + 1 < folders;
    Handle next;
    const std::int32_t status = OpenDirectory(bounds_, path, pathLength, implied, next);
    if (status < 0) {
      return status;
    }
    chain.push_back(std::move(next));
  }
  if (isDirectory) {
    return QRVSysStatus::kOk;
  }

  if (!Fits(entry)) {
    return QRVSysStatus::kLimitExceeded;
  }
  path += L'\\';
  path += QRVSysWideText(components_.back());
  // CREATE_NEW fails on any existing name, a link included, which is never followed.
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return QRVSysStatus::kExists;  // a second entry of the same name, or an earlier folder
    }
    return WriteFailure(error);
  }
  HandleFile data(file.get());
  const std::int32_t status = WriteData(data);
  if (status < 0) {
    return status;
  }
  return file.Close() ? QRVSysStatus::kOk : WriteFailure(GetLastError());
}

std::int32_t WindowsZipFile::Close() {
  if (reader_.handle == nullptr) {
    return QRVSysStatus::kFailed;
  }
  const int rc = archive_read_close(reader_.handle);
  reader_.Free();
  source_.file = INVALID_HANDLE_VALUE;
  const bool closed = archiveFile_.Close();
  return rc == ARCHIVE_OK && closed ? QRVSysStatus::kOk : QRVSysStatus::kFailed;
}
