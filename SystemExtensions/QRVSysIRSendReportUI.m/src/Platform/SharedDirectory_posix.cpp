#include "SharedDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

bool IsSafeSharedDirectory(const std::string& native) {
  struct stat status {};
  // The directory the files go into: a symbolic link to it (/tmp on some systems) counts as it.
  if (native.empty() || ::stat(native.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return false;
  }
  const bool ownedByUs = status.st_uid == ::geteuid() || status.st_uid == 0;
  const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return ownedByUs && (!othersMayWrite || (status.st_mode & S_ISVTX) != 0);
}
