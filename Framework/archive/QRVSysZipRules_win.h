// SPDX-License-Identifier: MIT
// What every extraction of the archive service obeys on Windows, whichever reader gives it the
// entries: the rules of every system (QRVSysZipBounds.h) with '/' and '\' separating components
// and the names Windows would not create as written refused, and the safe making of folders
// below the target.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "QRVSysZipBounds.h"

namespace QRVSysZipRules {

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

std::int32_t WriteFailure(DWORD error);

// A component that Windows would not create as written: a device, a name it would shorten
// (trailing dots and spaces are stripped silently, so "a." is "a"), or one holding a character
// that means something else (':' names a drive or a stream, '*' and '?' are wildcards).
bool IsWindowsUnsafe(std::string_view component);

// Entry names as Windows reads them: both '/' and '\' separate (Windows takes either), and a
// component it would not create as written is refused.
inline constexpr NameRules kNames{"/\\", IsWindowsUnsafe};

// Opens `path` without following a final reparse point; the handle keeps the directory in place
// (no FILE_SHARE_DELETE: it cannot be renamed or replaced while entries go below it).
Handle OpenNoFollow(const std::wstring& path, DWORD access);

// What the handle's object is: a directory that is no reparse point, a reparse point, or other.
enum class Kind { kDirectory, kReparsePoint, kOther };
Kind KindOf(HANDLE handle);

// Opens (making it when missing) the directory `path`, never through a link or junction. A
// directory that only a longer name implies is made as if the archive held it as an entry of its
// own, of `pathLength` bytes, and spends the same before it is made.
std::int32_t OpenDirectory(Bounds& bounds, const std::wstring& path, std::size_t pathLength,
                           bool implied, Handle& out);

}  // namespace QRVSysZipRules
