// A file-system path. Kept on the stack by its users; every operation gives a status of
// QRVSysStatus (negative: failure).
#pragma once

#include <cstdint>
#include <string>

#include "ZINFramework/ZINExport.h"
#include "ZINFramework/ZINString.h"

class ZINFW_EXPORT QRVSysPath {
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
  // Symbolic links are removed, never followed.
  std::int32_t Remove(int recursive);

  // The path in the file system's encoding (UTF-8).
  const std::string& GetNative() const { return native_; }

 private:
  std::string native_;
};

// The temporary directory: $TMPDIR when it is set to an absolute path, else /tmp.
ZINFW_EXPORT std::int32_t QRVSysPathTemporary(QRVSysPath& path);
