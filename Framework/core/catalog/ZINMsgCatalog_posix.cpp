#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINMsgCatalogSystem.h"
#include "paths/ZINFolderList.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirectoryOfThisLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DirectoryOfThisLibrary), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  const std::string file = info.dli_fname;
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace

namespace ZINMsgCatalogSystem {

// ZIN_MSGCATALOG_PATH (colon-separated) when it is set, and then only that; else the installed
// share folder, or the source tree's resources/msg for a build that is not installed.
std::vector<std::string> Folders() {
  if (const char* list = std::getenv("ZIN_MSGCATALOG_PATH"); list != nullptr) {
    return ZINSplitFolderList(std::string(list), ':');
  }
  const std::string libDir = DirectoryOfThisLibrary();
  if (!libDir.empty()) {
    const std::string installed = libDir + "/" + ZINFW_INSTALL_MSG_FROM_LIB;
    if (IsDirectory(installed)) {
      return {installed};
    }
  }
  return {ZINFW_SOURCE_MSG_DIR};
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
std::vector<std::string> LocaleNames() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      return {value};
    }
  }
  return {};
}

bool IsFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string Join(const std::string& folder, const std::string& language, const std::string& file) {
  return folder + "/" + language + "/" + file;
}

File::~File() {
  QRVSysFileDescriptor(static_cast<int>(handle_)).reset();
}

File::Opened File::Open(const std::string& path) {
  struct stat st {};
  QRVSysFileDescriptor file = QRVSysOpenRegularFileForRead(path.c_str(), st);
  if (!file.valid()) {
    return errno == EACCES ? Opened::kUnreadable : Opened::kNoFile;
  }
  stamp_ = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
  QRVSysFileDescriptor(static_cast<int>(handle_)).reset();
  handle_ = file.release();
  return Opened::kRegularFile;
}

bool File::ReadAll(std::string& bytes) {
  char block[16384];
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      return true;
    }
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

}  // namespace ZINMsgCatalogSystem
