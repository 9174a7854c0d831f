#include "FileRemoval.h"

#include <unistd.h>

#include <string>

#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"

std::int32_t RemoveFile(const char16_t* path) {
  std::string native;
  if (path == nullptr || QRVSysNativePath(path, native) != QRVSysStatus::kOk) {
    return -1;
  }
  // unlink never follows a symbolic link and refuses a directory, as deleting one file should.
  return unlink(native.c_str()) == 0 ? 0 : -1;
}
