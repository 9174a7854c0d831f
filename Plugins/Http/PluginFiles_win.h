// The Windows forms of the plug-in's names and errors, for its _win files.
#pragma once

#include <windows.h>

#include <string>

// The UTF-16 name Windows opens for the UTF-8 `path`. Names reach here exact (from
// QRVSysNativePath or the configuration), so nothing is replaced. An absolute drive path is given
// in its \\?\ form with '\' separators, so that it may be longer than MAX_PATH; one that holds "."
// or ".." components keeps its plain form, which Windows resolves as written.
std::wstring WideName(const std::string& path);
// The UTF-16 form of a text that is not a path.
std::wstring WideText(const std::string& text);
// The UTF-8 form of `wide`; false when it holds a lone surrogate.
bool NarrowExact(const std::wstring& wide, std::string& utf8);
// The system's words for `error`, in UTF-8, without the line break and full stop it ends with.
std::string DescribeError(DWORD error);

// An owned handle, closed when the object goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) {
      CloseHandle(handle_);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// The handle under a descriptor of the C runtime.
HANDLE HandleOf(int fd);
// A descriptor of the C runtime that owns `handle` (closed with it); -1, and the handle closed,
// on failure.
int DescriptorOf(HANDLE handle, bool readOnly);
