/*
 * Judges a path by its exact permission bits, setuid, setgid and sticky included, using lstat so
 * that a symbolic link is judged itself and not its target.
 */
#include <sys/stat.h>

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
