#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "DialogTestPlatform.h"
#include "ScopedEnv.h"

const char* const kTemporaryDirectoryVariable = "TMPDIR";
const char* const kEmptiestValue = "";
const char* const kStateHomeVariable = "XDG_STATE_HOME";
const char* const kMissingProgram = "/nonexistent/acme/bin/draw";

struct QuietOpener::Saved {
  ScopedEnv command{"QRVSYS_OPEN_COMMAND", "/bin/true"};
};

QuietOpener::QuietOpener() : saved_(std::make_unique<Saved>()) {}
QuietOpener::~QuietOpener() = default;

std::string NativePath(const std::string& path) {
  return path;
}

bool MakePrivateDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0;
}

bool MakePrivateFile(const std::string& path) {
  return ::chmod(path.c_str(), 0600) == 0;
}

std::uint64_t FileIdentity(const std::string& path) {
  struct stat status = {};
  return ::lstat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_ino) : 0;
}

std::uint64_t FileSize(const std::string& path) {
  struct stat status = {};
  return ::lstat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

std::string PrivateFileProblems(const std::string& path) {
  struct stat status = {};
  if (::lstat(path.c_str(), &status) != 0) {
    return "no such file";
  }
  std::string problems;
  if (!S_ISREG(status.st_mode)) {
    problems += "not a regular file; ";
  }
  if ((status.st_mode & 0777) != 0600) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status.st_mode & 0777));
    problems += std::string("mode ") + mode + " (600 wanted); ";
  }
  if (status.st_uid != ::geteuid()) {
    problems += "owned by uid " + std::to_string(status.st_uid) + "; ";
  }
  if (status.st_nlink != 1) {
    problems += std::to_string(status.st_nlink) + " names; ";
  }
  return problems;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  return names;
}
