#include "Platform/FileRemoval.h"

#include <unistd.h>

#include "ZINFramework/ZINString.h"

std::int32_t RemoveFile(const char16_t* path) {
  if (path == nullptr || *path == u'\0') {
    return -1;
  }
  // unlink never follows a symbolic link and refuses a directory, as deleting one file should.
  return unlink(ZINUtf16ToUtf8(path).c_str()) == 0 ? 0 : -1;
}
