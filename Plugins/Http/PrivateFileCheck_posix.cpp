#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "PrivateFileCheck.h"

bool IsPrivateToUser(const std::string& path, bool folder, std::string& detail) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    detail = "missing";
    return false;
  }
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  detail = std::string("mode ") + mode;
  return (status.st_mode & 07777) == (folder ? 0700u : 0600u);
}

bool LetEveryoneWrite(const std::string& path, bool folder) {
  return chmod(path.c_str(), folder ? 0777 : 0666) == 0;
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
  return ::link(existing.c_str(), link.c_str()) == 0;
}
