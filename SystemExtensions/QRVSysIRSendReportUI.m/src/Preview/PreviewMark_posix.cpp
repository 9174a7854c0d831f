#include <dirent.h>
#include <sys/file.h>

#include <cstring>

#include "PreviewMark.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr std::size_t kMarkLength = sizeof kPreviewMarkText - 1;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The mark of the folder `name` in `parent` when the folder is an abandoned preview: the mark
// open with its lock taken. Else nothing.
QRVSysFileDescriptor ClaimAbandoned(int parent, const char* name) {
  QRVSysFileDescriptor folder(
      ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!folder.valid() || ::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return QRVSysFileDescriptor();
  }
  QRVSysFileDescriptor mark(::openat(folder.get(), kPreviewMarkName,
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!mark.valid() || ::fstat(mark.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid() || status.st_nlink != 1 ||
      status.st_size != static_cast<off_t>(kMarkLength)) {
    return QRVSysFileDescriptor();
  }
  // Held: its dialog is alive (or is only now writing the mark).
  if (::flock(mark.get(), LOCK_EX | LOCK_NB) != 0) {
    return QRVSysFileDescriptor();
  }
  char text[kMarkLength + 1] = {};
  if (::pread(mark.get(), text, sizeof text, 0) != static_cast<ssize_t>(kMarkLength) ||
      std::memcmp(text, kPreviewMarkText, kMarkLength) != 0) {
    return QRVSysFileDescriptor();
  }
  return mark;
}

}  // namespace

std::unique_ptr<PreviewMark> PreviewMark::Make(const std::string& folder) {
  QRVSysFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    return nullptr;
  }
  QRVSysFileDescriptor mark(::openat(dir.get(), kPreviewMarkName,
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!mark.valid()) {
    return nullptr;
  }
  // Locked before it says anything: a dialog that looks in meanwhile finds it empty, or locked.
  // The wait is only ever for such a look.
  int locked = 0;
  do {
    locked = ::flock(mark.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 || !WriteAll(mark.get(), kPreviewMarkText, kMarkLength)) {
    return nullptr;
  }
  return std::unique_ptr<PreviewMark>(new PreviewMark(mark.release()));
}

PreviewMark::~PreviewMark() {
  Close();
}

std::int32_t PreviewMark::RemoveFolder(QRVSysPath& folder) {
  // The mark's name goes with the rest; its lock stays on the open file until this object goes.
  return folder.Remove(1);
}

void PreviewMark::Close() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));  // the lock goes with it
    handle_ = -1;
  }
}

std::vector<std::string> RemoveAbandonedPreviews(const std::string& temporary) {
  std::vector<std::string> removed;
  QRVSysFileDescriptor parent(::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) {
    return removed;
  }
  std::vector<std::string> candidates;
  QRVSysFileDescriptor copy(::fcntl(parent.get(), F_DUPFD_CLOEXEC, 0));
  DIR* listing = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
  if (listing == nullptr) {
    return removed;
  }
  copy.release();  // the listing has it now
  while (const dirent* entry = ::readdir(listing)) {
    if (IsPreviewFolderName(entry->d_name)) {
      candidates.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  for (const std::string& name : candidates) {
    // Removed while its lock is held by this dialog: nobody else can claim it meanwhile.
    const QRVSysFileDescriptor claimed = ClaimAbandoned(parent.get(), name.c_str());
    if (!claimed.valid()) {
      continue;
    }
    QRVSysPath path;
    if (path.Set(ZINUnicodeString((temporary + "/" + name).c_str())) >= 0 && path.Remove(1) >= 0) {
      removed.push_back(name);
    }
  }
  return removed;
}
