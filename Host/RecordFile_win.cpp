#include <windows.h>

#include "HostWide_win.h"
#include "RecordFile.h"

namespace {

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
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now and reports the result: a failed close of a written file is a failed write.
  bool Close() {
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// Opens `path` with `access` (GENERIC_READ, GENERIC_WRITE). A link or other reparse point at the
// name is opened itself, never followed; the handle is kept for a file on disk only, not a
// directory, a reparse point, a pipe or a device (which could hold a read). Else an invalid
// handle, with `why` saying what was wrong.
Handle OpenRegularFile(const std::string& path, DWORD access, BY_HANDLE_FILE_INFORMATION& info,
                       std::string& why) {
  const std::wstring name = HostFullPath(path, true);
  // Shared for every access, so that the watchdog may replace or remove the file meanwhile.
  Handle handle(CreateFileW(name.c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) {
    const DWORD error = GetLastError();
    // A directory cannot be opened as a file at all.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    why = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
              ? "not a regular file"
              : HostErrorText(error);
    return Handle(INVALID_HANDLE_VALUE);
  }
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    why = "not a regular file";
    return Handle(INVALID_HANDLE_VALUE);
  }
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    why = HostErrorText(GetLastError());
    return Handle(INVALID_HANDLE_VALUE);
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    why = "not a regular file";
    return Handle(INVALID_HANDLE_VALUE);
  }
  return handle;
}

RecordFile::Identity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

bool RecordFile::ReadRegularFile(const std::string& path, std::size_t limit, Contents& contents,
                                 std::string& why) {
  BY_HANDLE_FILE_INFORMATION info{};
  Handle handle = OpenRegularFile(path, GENERIC_READ, info, why);
  if (!handle.valid()) {
    return false;
  }
  contents.size = static_cast<long long>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  contents.identity = IdentityOf(info);
  contents.bytes.assign(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    DWORD n = 0;
    if (!ReadFile(handle.get(), contents.bytes.data() + got, static_cast<DWORD>(limit - got), &n,
                  nullptr)) {
      why = HostErrorText(GetLastError());
      return false;
    }
    if (n == 0) {
      break;
    }
    got += n;
  }
  contents.bytes.resize(got);
  return true;
}

bool RecordFile::WriteOverSameFile(const std::string& path, const Identity& identity,
                                   const void* bytes, std::size_t size) {
  BY_HANDLE_FILE_INFORMATION info{};
  std::string why;
  Handle handle = OpenRegularFile(path, GENERIC_WRITE, info, why);
  if (!handle.valid() || IdentityOf(info) != identity) {
    return false;
  }
  const char* data = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!WriteFile(handle.get(), data + done, static_cast<DWORD>(size - done), &n, nullptr) ||
        n == 0) {
      return false;
    }
    done += n;
  }
  // The file holds exactly the record, as when it was read.
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(handle.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(handle.get()) &&
         handle.Close();
}
