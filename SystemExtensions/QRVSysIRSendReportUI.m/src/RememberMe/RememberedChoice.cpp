// The remembered choice: Remember Me keeps the decision and the state of "Generate Full Report Now"
// in a small keyed line file in the temporary directory, and the next dialog starts with them.
//
// The file has a fixed name in a directory every user can write, so it is handled as hostile:
// a symbolic link there is never followed; the load trusts only a regular file of ours, with one
// link, not writable by group or others, of a sane size (anything else counts as no file, and the
// dialog starts with its defaults); a save writes a new private file beside it and renames it over
// the name only when what is there is absent or a file of ours; a delete removes only a file or a
// symbolic link of ours, never what a link points to.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "Countdown.h"
#include "QRVSysWatchDogSendReportCmd.h"
#include "RememberMe/KeyedLineFile.h"
#include "WideText.h"
#include "ZINFramework/QRVSysPath.h"

namespace {

constexpr char kAskFileName[] = "QRVSysIRSendReportNoAsk";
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

// Closes its descriptor when it goes.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  void reset(int fd) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool IsYes(const char16_t* value) {
  return std::u16string_view(value) == kYes;
}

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
  ScopedFd fd(open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status = {};
  if (!fd.valid() || fstat(fd.get(), &status) != 0 || !IsTrustedChoiceFile(status)) {
    return kKeyedLineFailed;
  }
  return KeyedLineReader::OpenDescriptor(reader, fd.release(), kSeparator, kSeparator);
}

// The file's directory, open, and its name in it: every change goes through the directory, so that
// the checks and the change meet the same directory.
struct ChoiceFileLocation {
  ScopedFd directory;
  std::string name;
};

bool OpenLocation(const char16_t* path, ChoiceFileLocation* location) {
  const std::string native = ZINUtf16ToUtf8(path);
  const std::size_t slash = native.rfind('/');
  if (slash == std::string::npos || slash + 1 == native.size()) {
    return false;
  }
  const std::string directory = slash == 0 ? std::string("/") : native.substr(0, slash);
  location->name = native.substr(slash + 1);
  location->directory.reset(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

// Removes a file or a symbolic link of ours (the link itself); anything else stays.
void RemoveOwnFile(const ChoiceFileLocation& location) {
  struct stat status = {};
  if (fstatat(location.directory.get(), location.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if ((S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) && IsOurs(status)) {
    unlinkat(location.directory.get(), location.name.c_str(), 0);
  }
}

// A new private file beside the choice file, created exclusively: never an existing file or link.
// The random name only avoids collisions; the exclusive create is what makes it safe.
int CreateTemporary(const ChoiceFileLocation& location, std::string* temporaryName) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::size_t kRandomLetters = 6;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    unsigned char random[kRandomLetters] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      return -1;
    }
    std::string name = "." + location.name + ".";
    for (const unsigned char r : random) {
      name.push_back(kLetters[r % (sizeof kLetters - 1)]);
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

// Writes the four lines into a new file and renames it over the choice file. Nothing is replaced
// when a line could not be written: an earlier file stays as it was.
void WriteChoiceFile(const char16_t* path, bool sent, bool fullReport) {
  ChoiceFileLocation location;
  if (!OpenLocation(path, &location) || !MayReplace(location)) {
    return;
  }
  std::string temporaryName;
  const int fd = CreateTemporary(location, &temporaryName);
  if (fd < 0) {
    return;
  }
  KeyedLineWriter* writer = nullptr;
  bool complete =
      KeyedLineWriter::OpenDescriptor(&writer, fd, kSeparator, kSeparator) == kKeyedLineOk;
  if (complete) {
    // Every line is attempted, as a plain write of the file would; the rename needs them all.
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
  }
}

void ForgetChoiceFile(const char16_t* path) {
  ChoiceFileLocation location;
  if (OpenLocation(path, &location)) {
    RemoveOwnFile(location);  // a missing file is no error
  }
}

bool IsChecked(const ZINDlgCheckButton* check) {
  return check != nullptr && check->GetState() == ZINDlg::kChecked;
}

}  // namespace

void QRVSysWatchDogSendReportCmd::LoadRememberedChoice() {
  QRVSysPath path;
  if (QRVSysPathTemporary(path) < 0 || path.IsDirectory(0) == 0 || path.Append(kAskFileName) < 0) {
    return;
  }
  ZINUnicodeString text;
  if (path.GetAsString(text) < 0) {
    return;
  }
  const char16_t* units = text.ConvertToUCChar();
  const std::size_t length = WideLength(units);
  if (length == 0 || length >= static_cast<std::size_t>(kAskFilePathCapacity)) {
    return;  // the store stays disabled: no file is ever touched
  }
  askFilePath = new char16_t[kAskFilePathCapacity]();
  CopyWide(askFilePath, kAskFilePathCapacity, units);
  if (trace != nullptr) {
    trace->Info("Send report ask file path set to '%s'", text.ConvertToChar());
  }

  // Without the Remember Me box a stored choice could neither be seen nor unticked: it is not
  // applied.
  if (rememberCheck == nullptr) {
    return;
  }
  KeyedLineReader* reader = nullptr;
  if (OpenTrustedReader(askFilePath, &reader) != kKeyedLineOk) {
    return;  // no file yet, or none to trust; it can still be saved at the end
  }
  char16_t value[kValueCapacity] = {};
  if (KeyedLineReader::Lookup(reader, kChoiceGroup, kDecisionKey, value, kValueCapacity) ==
      kKeyedLineOk) {
    rememberCheck->SetState(ZINDlg::kChecked, 1);
    if (IsYes(value)) {
      if (trace != nullptr) {
        trace->Info("Send report ask file path found (YES)!");
      }
      // Sending by itself needs a plug-in to send with.
      if (commPluginEntry != nullptr && yesButton != nullptr) {
        defaultButton = yesButton;
      }
    } else {
      if (trace != nullptr) {
        trace->Info("Send report ask file path found (No)!");
      }
      defaultButton = noButton;
    }
  }
  if (autoAnalyzeCheck != nullptr &&
      KeyedLineReader::Lookup(reader, kChoiceGroup, kFullReportKey, value, kValueCapacity) ==
          kKeyedLineOk) {
    rememberCheck->SetState(ZINDlg::kChecked, 1);
    if (IsYes(value)) {
      if (trace != nullptr) {
        trace->Info("Send report ask file path found (YES)!");
      }
      autoAnalyzeCheck->SetState(ZINDlg::kChecked, 1);
    } else {
      if (trace != nullptr) {
        trace->Info("Send report ask file path found (No)!");
      }
      autoAnalyzeCheck->SetState(ZINDlg::kUnchecked, 1);
    }
  }
  KeyedLineReader::Close(&reader);
}

void QRVSysWatchDogSendReportCmd::SaveRememberedChoice() {
  if (askFilePath == nullptr || rememberCheck == nullptr) {
    return;
  }
  if (!IsChecked(rememberCheck)) {
    RaiseCountdownCancelled();
    ForgetChoiceFile(askFilePath);
    return;
  }
  if (chosenButton == nullptr) {
    return;  // no decision to keep: the file stays as it was
  }
  WriteChoiceFile(askFilePath, chosenButton == yesButton, IsChecked(autoAnalyzeCheck));
}
