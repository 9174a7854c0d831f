// SPDX-License-Identifier: MIT
// The reference plug-ins' own files: private folders in the state folder (QRVSysStateFolder.h),
// and files written so that a crash or a power cut leaves either the old file or the new one,
// never a part.
//
// A private folder is the user's own and open to nobody else: on POSIX mode 0700 (files 0600),
// refused when it is a symbolic link, not the user's or writable by group or others; on Windows
// a folder whose access list grants only the user, refused when it is a reparse point (a link or
// junction) or not the user's. Everything in it is reached through the open folder and never
// through a link: on POSIX by the *at calls on its descriptor, on Windows by names below a folder
// that is held open (so that it cannot be renamed or removed meanwhile) and opened without
// following a reparse point.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// True when nothing is at `path`, not even a link.
bool NothingAt(const std::string& path);

// What a name in a folder is, never following a link.
struct FileStatus {
  enum class Kind { kLink, kFolder, kRegular, kOther };
  Kind kind = Kind::kOther;
  bool own = false;  // the user's own
  // Others may change it: on POSIX writable by group or others; on Windows an access entry grants
  // a right to change it to someone but the user, the system and the administrators.
  bool shared = false;
  std::uint64_t links = 1;  // the names it has
  std::time_t modified = 0;
  long long size = 0;
  std::uint64_t volume = 0, index = 0;  // which file it is on which file system
};

// What keeps the file of `status` from being one of the user's private files, as a phrase after
// its name ("is writable by others", "has 2 links"); empty when nothing does. A private file is a
// regular file of the user's own that nobody else may change, with no other name.
std::string PrivateFileProblem(const FileStatus& status);

class PrivateFolder;

// A held write lock on one file; released when it goes, and by the system when the process ends,
// however it ends.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return native_ != kNone; }
  void Release();

 private:
  friend class PrivateFolder;
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;  // the descriptor, or the handle
  std::uint64_t volume_ = 0, index_ = 0;
};

class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder() { Close(); }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Opens the folder `path`, first making it and any missing parent private, as
  // QRVSysOpenPrivateFolder does. Refused, false with `why`, when it is not absolute, is a link,
  // is not the user's own or may be written by others.
  bool Open(const std::string& path, std::string& why);
  // Opens the folder `name` of `parent`, never through a link; its owner is not checked.
  bool OpenChild(const PrivateFolder& parent, const std::string& name, std::string& why);
  // Whether the open folder is the user's own and nobody else may change it; `why` otherwise
  // ("not owned by this user", "writable by others").
  bool IsPrivate(std::string& why) const;
  bool valid() const { return native_ != kNone; }
  const std::string& path() const { return path_; }
  void Close();
  // Which folder this is; false when it cannot be told.
  bool Identity(std::uint64_t& volume, std::uint64_t& index) const;

  // The names in the folder, "." and ".." left out.
  std::vector<std::string> Names() const;
  // What `name` is; false with `why` when it cannot be told (missing, for one).
  bool Status(const std::string& name, FileStatus& status, std::string& why) const;
  // Whether anything is at `name`, never following it.
  bool Exists(const std::string& name) const;
  // Makes the private folder `name`; false with `why`, also when something is there.
  bool MakeFolder(const std::string& name, std::string& why) const;
  // Gives `from` the name `to` in the folder. Never over a folder that holds anything (on Windows
  // over anything at all): false with `why` then, and `taken`.
  bool Rename(const std::string& from, const std::string& to, bool& taken, std::string& why) const;
  // Gives the file `from` the name `to`, replacing a file there, durable once it returns.
  bool Replace(const std::string& from, const std::string& to, std::string& why) const;
  bool RemoveFile(const std::string& name) const;
  // Removes the folder `name` with every file in it; never follows a link, never descends.
  // True when it is gone. The data of a big file is freed on a worker (POSIX), not by the caller.
  bool RemoveFolder(const std::string& name) const;
  enum class ReadResult { kRead, kMissing, kRefused };
  // The private file `name` (see PrivateFileProblem) of at most `largest` bytes, opened without
  // following a link and checked on what was opened before a byte is read. kRefused with `why`, a
  // phrase after the file's name ("is a symbolic link", "has 2 links", "is larger than ...").
  ReadResult ReadSmallFile(const std::string& name, std::size_t largest, std::string& text,
                           std::string& why) const;
  // The private file `name` open for reading as a descriptor of PluginFiles.h, checked as above;
  // -1 with `why` (a phrase after its name, "is missing" among them).
  int OpenPrivateFile(const std::string& name, long long& size, std::string& why) const;
  // When the move of a file written whole is made durable: at once, or by a later Flush() of
  // the folder that covers every move made in it before (one sync for many files).
  enum class MoveSync { kNow, kByFlush };
  // Writes `bytes` as `name`: a new private temporary file here, flushed to the disk, then moved
  // over `name` and the move made durable as `sync` says (Windows: always at once). False with
  // `why` on any failure, leaving `name` as it was.
  bool WriteAtomically(const std::string& name, const std::string& bytes, std::string& why,
                       MoveSync sync = MoveSync::kNow) const;
  // Copies the whole file open at `source` (from offset 0) into a new private file `name`, flushed
  // to the disk; gives its size. Nothing is left on failure.
  bool CopyInto(int source, const std::string& name, long long& bytes, std::string& why) const;
  // Makes the private file `name` when missing, flushed to the disk.
  bool Touch(const std::string& name, std::string& why) const;
  enum class LockResult { kLocked, kBusy, kFailed, kMissing };
  // Takes the write lock of the file `name`, made when missing if `create` says so (kMissing
  // otherwise), never waiting: kBusy when another process holds it. Gives the locked file's
  // identity. A file that is there already must be a private file (kFailed otherwise).
  LockResult Lock(const std::string& name, FileLock& lock, std::uint64_t& volume,
                  std::uint64_t& index, bool create = true) const;
  // What was renamed or made in the folder is on the disk.
  void Flush() const;

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;  // the descriptor, or the handle
  std::string path_;
};

// `uuid` as a file name of its own: letters, digits, '-' and '_' stay, and '.' but not first;
// every other byte becomes %XX; the empty identifier is "%".
std::string FileNameOf(const std::string& uuid);

// UTC, ISO 8601 to the second: "2024-05-01T12:00:00Z".
std::string IsoTime(std::time_t time);
bool ParseIsoTime(const std::string& text, std::time_t& time);
