#include <archive.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string_view>

#include "AnalysisFiles.h"

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// True when a component of `path` after its first three units ("C:\") is "." or "..".
bool HasDotComponent(std::wstring_view path) {
  for (std::size_t start = 3; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) {
      ++end;
    }
    const std::wstring_view part = path.substr(start, end - start);
    if (part == L"." || part == L"..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The name as the system is given it: the dialog's UTF-16 units unchanged, except that an
// absolute drive path takes its \\?\ form, as the framework gives its own paths. That form may be
// longer than MAX_PATH, and names the file in the folder as written: "NUL" or "x." there is a
// file, not a device or "x". A name with "." or ".." components keeps its plain form, which
// Windows resolves as written; so does one given as \\?\ or \\.\ already.
std::wstring SystemName(const std::u16string& name) {
  std::wstring wide(name.begin(), name.end());
  const bool drivePath =
      wide.size() >= 3 &&
      ((wide[0] >= L'A' && wide[0] <= L'Z') || (wide[0] >= L'a' && wide[0] <= L'z')) &&
      wide[1] == L':' && IsSeparator(wide[2]);
  if (!drivePath || HasDotComponent(wide)) {
    return wide;
  }
  // The \\?\ form is taken literally: '/' would be part of a name, and doubled separators would
  // name empty components.
  std::wstring extended = L"\\\\?\\";
  extended.reserve(wide.size() + 4);
  for (const wchar_t c : wide) {
    const wchar_t unit = c == L'/' ? L'\\' : c;
    if (unit == L'\\' && extended.size() > 4 && extended.back() == L'\\') {
      continue;
    }
    extended.push_back(unit);
  }
  return extended;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) {
      CloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes now and reports the result: a failed close of a written file is a failed write.
  bool Close() { return CloseHandle(release()) != 0; }

 private:
  HANDLE handle_;
};

}  // namespace

ArchiveFile::ArchiveFile(const ArchiveName& name) {
  // Only a file on disk is read: a pipe would wait for a writer, a console for a key, and a
  // link is not followed to what it names. Others may read the archive meanwhile, not change it.
  Handle file(CreateFileW(SystemName(name.utf16).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) {
    return;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          0) {
    return;
  }
  // libarchive reads through a descriptor of the C runtime, which takes the handle over.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    return;
  }
  file.release();
  fd_ = fd;
  size_ = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) {
    _close(fd_);
  }
}

int ArchiveFile::OpenReader(archive* reader, std::size_t blockSize) const {
  return archive_read_open_fd(reader, fd_, blockSize);
}

namespace {

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD step = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file, bytes.data() + written, step, &n, nullptr) || n == 0) {
      return false;
    }
    written += n;
  }
  return true;
}

// A new file beside `target`, named `target` and six random letters or digits, made by this call
// alone (never one that exists, nor a link's target); the handle is invalid when none could be.
Handle CreateTemporary(const std::wstring& target, std::wstring& temporary) {
  static constexpr wchar_t kUnits[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kUnits) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target + L'.';
    for (int i = 0; i < 6; ++i) {
      temporary += kUnits[pick(random)];
    }
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.valid()) {
      return Handle(file.release());
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  return Handle(INVALID_HANDLE_VALUE);
}

}  // namespace

bool WriteSummaryBeside(const ArchiveName& name, const std::string& bytes) {
  std::u16string target16 = name.utf16;
  for (const char* c = kSummarySuffix; *c != '\0'; ++c) {
    target16 += static_cast<char16_t>(*c);
  }
  const std::wstring target = SystemName(target16);
  std::wstring temporary;
  Handle file = CreateTemporary(target, temporary);
  if (!file.valid()) {
    return false;
  }
  const bool written = WriteAll(file.get(), bytes) && FlushFileBuffers(file.get()) != 0;
  const bool closed = file.Close();
  // The rename replaces a file or a link at the name, never what a link names; a folder there
  // stays and fails the call.
  if (!written || !closed ||
      !MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

std::string ArchiveFileName(const std::string& utf8) {
  const std::size_t separator = utf8.find_last_of("\\/");
  return separator == std::string::npos ? utf8 : utf8.substr(separator + 1);
}
