#include "ZINFramework/QRVSysPath.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/QRVSysTrace.h"

namespace {

std::int32_t StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return QRVSysStatus::kNotFound;
    case EEXIST:
      return QRVSysStatus::kExists;
    case ENOSPC:
      return QRVSysStatus::kNoSpace;
    case EINVAL:
    case ENAMETOOLONG:
      return QRVSysStatus::kInvalidArgument;
    default:
      return QRVSysStatus::kFailed;
  }
}

bool IsUsableComponent(const std::string& component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find('/') == std::string::npos && component.find('\0') == std::string::npos;
}

}  // namespace

QRVSysPath::QRVSysPath() = default;

QRVSysPath::~QRVSysPath() = default;

std::int32_t QRVSysNativePath(const char16_t* path, std::size_t size, std::string& native) {
  if (path == nullptr || size == 0 ||
      std::u16string_view(path, size).find(u'\0') != std::u16string_view::npos) {
    return QRVSysStatus::kInvalidArgument;
  }
  // A lone surrogate has no file-system form; replacing it would name another file.
  return ZINUtf16ToUtf8Exact(path, size, native) ? QRVSysStatus::kOk
                                                 : QRVSysStatus::kInvalidArgument;
}

std::int32_t QRVSysNativePath(const char16_t* path, std::string& native) {
  return path == nullptr ? QRVSysStatus::kInvalidArgument
                         : QRVSysNativePath(path, std::char_traits<char16_t>::length(path), native);
}

std::int32_t QRVSysPath::Set(const ZINUnicodeString& path) {
  const std::u16string& units = path.units();
  std::string native;
  const std::int32_t status = QRVSysNativePath(units.data(), units.size(), native);
  if (status == QRVSysStatus::kOk) {
    native_ = std::move(native);
  }
  return status;
}

std::int32_t QRVSysPath::Append(const char* component) {
  if (component == nullptr || native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  const std::string name(component);
  if (!IsUsableComponent(name)) {
    return QRVSysStatus::kInvalidArgument;
  }
  if (native_.back() != '/') {
    native_ += '/';
  }
  native_ += name;
  return QRVSysStatus::kOk;
}

std::int32_t QRVSysPath::Append(const ZINUnicodeString& component) {
  const std::u16string& units = component.units();
  std::string name;
  if (native_.empty() || QRVSysNativePath(units.data(), units.size(), name) != QRVSysStatus::kOk) {
    return QRVSysStatus::kInvalidArgument;
  }
  return Append(name.c_str());
}

std::int32_t QRVSysPath::GetAsString(ZINUnicodeString& out) const {
  if (native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  out = ZINUnicodeString(ZINUtf8ToUtf16(native_));
  return QRVSysStatus::kOk;
}

std::uint8_t QRVSysPath::IsDirectory(int /*flags*/) const {
  struct stat st {};
  return !native_.empty() && ::stat(native_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

std::int32_t QRVSysPath::MakeDir() {
  if (native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  if (::mkdir(native_.c_str(), 0700) != 0) {
    return StatusFromErrno(errno);
  }
  return QRVSysStatus::kOk;
}

std::int32_t QRVSysPath::Remove(int recursive) {
  if (native_.empty()) {
    return QRVSysStatus::kInvalidArgument;
  }
  struct stat st {};
  if (::lstat(native_.c_str(), &st) != 0) {
    return StatusFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode) && recursive != 0) {
    // remove_all walks without following links: a link inside the tree goes, its target stays.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(native_), error);
    return error ? StatusFromErrno(error.value()) : QRVSysStatus::kOk;
  }
  const int rc = S_ISDIR(st.st_mode) ? ::rmdir(native_.c_str()) : ::unlink(native_.c_str());
  return rc == 0 ? QRVSysStatus::kOk : StatusFromErrno(errno);
}

namespace {

// The same unusable TMPDIR is reported once, not at every use.
void WarnUnusableTemporaryDirectory(const char* tmpdir) {
  static std::mutex mutex;
  static std::string reported;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (reported == tmpdir) {
      return;
    }
    reported = tmpdir;
  }
  QRVSysTrace trace("ZINFramework");
  trace.Warning("TMPDIR is not valid UTF-8; the temporary directory is /tmp");
}

}  // namespace

std::int32_t QRVSysPathTemporary(QRVSysPath& path) {
  std::string dir = "/tmp";
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') {
    struct stat st {};
    if (!ZINIsWellFormedUtf8(tmpdir, std::strlen(tmpdir))) {
      // Its UTF-16 form would replace bytes, and every name below it would name another file.
      WarnUnusableTemporaryDirectory(tmpdir);
    } else if (::stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) {
      dir = tmpdir;
      while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
      }
    }
  }
  return path.Set(ZINUnicodeString(dir.c_str()));
}
