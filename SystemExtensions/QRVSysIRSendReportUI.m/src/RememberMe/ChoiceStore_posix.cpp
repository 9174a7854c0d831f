#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "ChoiceStoreSystem.h"
#include "KeyedLineFile.h"
#include "TempName.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

// Attempts at a fresh temporary name before the save gives up.
constexpr int kTemporaryNameAttempts = 64;
constexpr std::size_t kTemporaryNameLetters = 6;

bool IsOurs(const struct stat& status) {
  return status.st_uid == geteuid();
}

bool IsTrustedChoiceFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && IsOurs(status) && status.st_nlink == 1 &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && status.st_size <= kChoiceMaxTrustedSize;
}

// A reader on the file at `path`, only when the file can be trusted; the path limits are the
// reader's own.
}  // namespace

std::int32_t OpenTrustedChoiceReader(const char16_t* path, KeyedLineReader** reader) {
  std::string native;
  if (KeyedLineNativePath(path, &native) != kKeyedLineOk) {
    return kKeyedLineFailed;
  }
  // Non-blocking: a FIFO at the path must not hold the dialog up; it fails the check below.
  QRVSysFileDescriptor fd(open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status = {};
  if (!fd.valid() || fstat(fd.get(), &status) != 0 || !IsTrustedChoiceFile(status)) {
    return kKeyedLineFailed;
  }
  return KeyedLineReader::OpenDescriptor(reader, fd.release(), kChoiceSeparator, kChoiceSeparator);
}

namespace {

// The file's directory, open, and its name in it: every change goes through the directory, so that
// the checks and the change meet the same directory. Only its descriptor is used (O_PATH): a
// directory the user may search and write but not list works too.
struct ChoiceFileLocation {
  QRVSysFileDescriptor directory;
  std::string name;
};

bool OpenLocation(const char16_t* path, ChoiceFileLocation* location) {
  std::string native;
  if (path == nullptr || QRVSysNativePath(path, native) != QRVSysStatus::kOk) {
    return false;
  }
  const std::size_t slash = native.rfind('/');
  if (slash == std::string::npos || slash + 1 == native.size()) {
    return false;
  }
  const std::string directory = slash == 0 ? std::string("/") : native.substr(0, slash);
  location->name = native.substr(slash + 1);
  location->directory.reset(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return location->directory.valid();
}

// Only a file of ours may be replaced; a link, a foreign file, a directory or a FIFO stays.
bool MayReplace(const ChoiceFileLocation& location) {
  struct stat status = {};
  if (fstatat(location.directory.get(), location.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  return S_ISREG(status.st_mode) && IsOurs(status);
}

// A new private file beside the choice file, created exclusively: never an existing file or link.
int CreateTemporary(const ChoiceFileLocation& location, std::string* temporaryName) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string name = "." + location.name + ".";
    if (!AppendRandomLetters(kTemporaryNameLetters, &name)) {
      return -1;
    }
    const int fd = openat(location.directory.get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *temporaryName = std::move(name);
      return fd;
    }
    if (errno != EEXIST) {
      return -1;
    }
  }
  return -1;
}

}  // namespace

// A new private file beside the choice file is renamed over the name, only when what is there is
// absent or a file of ours.
bool ReplaceChoiceFile(const char16_t* path, const std::function<bool(KeyedLineWriter*)>& write) {
  ChoiceFileLocation location;
  if (!OpenLocation(path, &location) || !MayReplace(location)) {
    return false;
  }
  std::string temporaryName;
  const int fd = CreateTemporary(location, &temporaryName);
  if (fd < 0) {
    return false;
  }
  KeyedLineWriter* writer = nullptr;
  bool complete = KeyedLineWriter::OpenDescriptor(&writer, fd, kChoiceSeparator,
                                                  kChoiceSeparator) == kKeyedLineOk;
  if (complete) {
    complete = write(writer);
  }
  KeyedLineWriter::Close(&writer);
  // Checked again right before the rename: what is at the name may have changed meanwhile.
  if (!complete || !MayReplace(location) ||
      renameat(location.directory.get(), temporaryName.c_str(), location.directory.get(),
               location.name.c_str()) != 0) {
    unlinkat(location.directory.get(), temporaryName.c_str(), 0);
    return false;
  }
  return true;
}

bool ForgetChoiceFile(const char16_t* path) {
  ChoiceFileLocation location;
  if (!OpenLocation(path, &location)) {
    return false;
  }
  struct stat status = {};
  if (fstatat(location.directory.get(), location.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;  // a missing file is no error
  }
  // A file or a symbolic link of ours (the link itself); anything else stays.
  if ((S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) && IsOurs(status)) {
    return unlinkat(location.directory.get(), location.name.c_str(), 0) == 0;
  }
  return false;
}
