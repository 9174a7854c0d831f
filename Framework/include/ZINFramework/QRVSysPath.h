// SPDX-License-Identifier: MIT
// A file-system path. Kept on the stack by its users; every operation gives a status of
// QRVSysStatus (negative: failure). On Windows components are joined with '\' and refuse '\'
// and ':' as well; directories get the default security of their parent; the temporary directory
// is GetTempPathW's; names reach the system in UTF-16 (in the \\?\ form, so beyond MAX_PATH).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ZINFramework/ZINExport.h"
#include "ZINFramework/ZINString.h"

class ZINCORE_EXPORT QRVSysPath {
 public:
  QRVSysPath();
  virtual ~QRVSysPath();

  // The object denotes `path` (UTF-16, taken as given). Fails on an empty path or one holding NUL.
  std::int32_t Set(const ZINUnicodeString& path);
  // One more component joined with '/'. Fails on an empty path object, an empty component, or a
  // component holding '/' or NUL, or one that is "." or "..".
  std::int32_t Append(const char* component);  // UTF-8
  std::int32_t Append(const ZINUnicodeString& component);
  // The whole path as text; fails when the object is empty.
  std::int32_t GetAsString(ZINUnicodeString& out) const;
  // Non-zero exactly when the path names an existing directory (a symbolic link to one counts).
  std::uint8_t IsDirectory(int flags) const;
  // Creates the directory, owner-only (0700); fails when the path exists already.
  std::int32_t MakeDir();
  // Removes the file or empty directory; with `recursive` non-zero a directory and all below it.
  // Symbolic links are removed, never followed. On POSIX the data of big files is freed after it
  // has returned, on a worker thread (see QRVSysUnlink).
  std::int32_t Remove(int recursive);

  // The path in the file system's encoding (UTF-8).
  const std::string& GetNative() const { return native_; }

 private:
  std::string native_;
};

// The file-system name (UTF-8) of the UTF-16 path `path` (`size` units, or up to its terminator).
// Nothing is ever replaced: a lone surrogate, which has no file-system form, fails with
// kInvalidArgument, as do a null or empty path and one holding NUL. Every conversion of a UTF-16
// path to a name the system opens goes through here, so that no path names another file.
ZINCORE_EXPORT std::int32_t QRVSysNativePath(const char16_t* path, std::size_t size,
                                           std::string& native);
ZINCORE_EXPORT std::int32_t QRVSysNativePath(const char16_t* path, std::string& native);

// Removes the name `native` (UTF-8) of anything but a directory; a symbolic link itself, never its
// target. 0, or -1 with errno as unlink(2) leaves it. The name is gone when it returns. When it
// was the last name of a big regular file, the system frees the file's data only once a worker
// thread has let go of a reference taken first: freeing a big file's cached pages takes long
// enough to hold up an interface thread. Any thread. POSIX only: the Windows services do not
// offer it yet, nor anything built on it.
ZINCORE_EXPORT int QRVSysUnlink(const char* native);

// The temporary directory: $TMPDIR when it is set to an absolute directory whose name is valid
// UTF-8, else /tmp (a TMPDIR that is not valid UTF-8 is traced once as a Warning).
ZINCORE_EXPORT std::int32_t QRVSysPathTemporary(QRVSysPath& path);
