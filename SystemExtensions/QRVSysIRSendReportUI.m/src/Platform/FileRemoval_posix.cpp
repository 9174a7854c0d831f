#include "FileRemoval.h"

#include <string>

#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"

std::int32_t RemoveFile(const char16_t* path) {
  std::string native;
  if (path == nullptr || QRVSysNativePath(path, native) != QRVSysStatus::kOk) {
    return -1;
  }
  // Never follows a symbolic link and refuses a directory, as deleting one file should; a big
  // archive's data is freed on a worker, so the caller goes on at once.
  return QRVSysUnlink(native.c_str()) == 0 ? 0 : -1;
}
