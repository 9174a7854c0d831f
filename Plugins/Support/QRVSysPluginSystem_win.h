// SPDX-License-Identifier: MIT
// What the reference plug-ins' Windows files share: their names as the UTF-16 names Windows
// opens, texts between UTF-8 and UTF-16, an owned handle, and the opening of a report archive.
// The system's words for an error are the framework's (QRVSysErrorText.h). The plug-ins reach the
// framework only through its public headers, which hold no Windows types.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// The UTF-16 name Windows opens for `units` (taken as given). An absolute drive path is given in
// its \\?\ form with '\' separators, so that it may be longer than MAX_PATH and names the file in
// the folder as written ("NUL" or "x." there is a file, not a device or "x"); one that holds "."
// or ".." components keeps its plain form, which Windows resolves as written, and so does one
// given as \\?\ or \\.\ already.
std::wstring WideName(std::u16string_view units);
// The same for the UTF-8 `path`. Names reach here exact (from QRVSysNativePath or the
// configuration), so nothing is replaced.
std::wstring WideName(const std::string& path);
// The UTF-16 form of a text that is not a path.
std::wstring WideText(const std::string& text);
// The UTF-8 form of `wide`; false, and `utf8` untouched, when it holds a lone surrogate.
bool NarrowExact(std::wstring_view wide, std::string& utf8);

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
  // Closes a valid handle now and reports the result: a failed close of a written file is a
  // failed write.
  bool Close() { return CloseHandle(release()) != 0; }

 private:
  HANDLE handle_;
};

// Links at the name: followed to what they name, or refused.
enum class LinkPolicy { kFollow, kRefuse };

// `name` (as WideName gives it) opened for reading when it is a regular file on disk, with
// `sharing` for what others may do meanwhile, and its size; an invalid handle otherwise. Never
// waits: a pipe or a console at the name is refused by its type before anything is read, and a
// folder is not opened at all.
OwnedHandle OpenDiskFileForRead(const std::wstring& name, DWORD sharing, LinkPolicy links,
                                std::uint64_t& size);
