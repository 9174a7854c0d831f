#include "ChoiceStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "KeyedLineFile.h"
#include "TempName.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

constexpr char16_t kSeparator[] = u".";

constexpr std::uint32_t kBeginGroup = 0;
constexpr std::int32_t kBeginKey = 0;
constexpr std::uint32_t kChoiceGroup = 70;
constexpr std::int32_t kDecisionKey = 14;
constexpr std::int32_t kFullReportKey = 18;
constexpr std::uint32_t kEndGroup = 1;
constexpr std::int32_t kEndKey = 1;
constexpr char16_t kBeginMarker[] = u"-- DO NOT ASK BEGIN --";
constexpr char16_t kEndMarker[] = u"-- DO NOT ASK END --";
constexpr char16_t kYes[] = u"YES";
constexpr char16_t kNo[] = u"NO";

// Room for a looked-up value, terminator included.
constexpr std::size_t kValueCapacity = 512;
// The file holds four short lines; anything much larger is not ours to parse.
constexpr off_t kMaxTrustedSize = 64 * 1024;
// Attempts at a fresh temporary name before the save gives up.
constexpr int kTemporaryNameAttempts = 64;
constexpr std::size_t kTemporaryNameLetters = 6;

bool IsOurs(const struct stat& status) {
  return status.st_uid == geteuid();
}

bool IsTrustedChoiceFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && IsOurs(status) && status.st_nlink == 1 &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && status.st_size <= kMaxTrustedSize;
}

// A reader on the file at `path`, only when the file can be trusted; the path limits are the
// reader's own.
std::int32_t OpenTrustedReader(const char16_t* path, KeyedLineReader** reader) {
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
  return KeyedLineReader::OpenDescriptor(reader, fd.release(), kSeparator, kSeparator);
}

// The value of one record, when the file holds it: true for exactly "YES".
std::optional<bool> LookupYes(KeyedLineReader* reader, std::int32_t key) {
  char16_t value[kValueCapacity] = {};
  if (KeyedLineReader::Lookup(reader, kChoiceGroup, key, value, kValueCapacity) != kKeyedLineOk) {
    return std::nullopt;
  }
  return std::u16string_view(value) == kYes;
}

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

std::optional<Choice> ChoiceStore::Load(const char16_t* path) {
  KeyedLineReader* reader = nullptr;
  if (path == nullptr || OpenTrustedReader(path, &reader) != kKeyedLineOk) {
    return std::nullopt;
  }
  Choice choice;
  choice.sendReport = LookupYes(reader, kDecisionKey);
  choice.fullReport = LookupYes(reader, kFullReportKey);
  KeyedLineReader::Close(&reader);
  if (!choice.sendReport.has_value() && !choice.fullReport.has_value()) {
    return std::nullopt;
  }
  return choice;
}

// Writes the four lines into a new file and renames it over the choice file. Nothing is replaced
// when a line could not be written: an earlier file stays as it was.
bool ChoiceStore::Save(const char16_t* path, const Choice& choice) {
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
  bool complete =
      KeyedLineWriter::OpenDescriptor(&writer, fd, kSeparator, kSeparator) == kKeyedLineOk;
  if (complete) {
    // Every line is attempted, as a plain write of the file would; the rename needs them all.
    const bool sent = choice.sendReport.value_or(false);
    const bool fullReport = choice.fullReport.value_or(false);
    std::int32_t results = 0;
    results |= KeyedLineWriter::WriteFormatted(writer, kBeginGroup, kBeginKey, kBeginMarker);
    results |= KeyedLineWriter::WriteText(writer, kChoiceGroup, kDecisionKey, sent ? kYes : kNo);
    results |=
        KeyedLineWriter::WriteText(writer, kChoiceGroup, kFullReportKey, fullReport ? kYes : kNo);
    results |= KeyedLineWriter::WriteFormatted(writer, kEndGroup, kEndKey, kEndMarker);
    complete = results == kKeyedLineOk && std::fflush(writer->stream) == 0;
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

bool ChoiceStore::Forget(const char16_t* path) {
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
