#include <windows.h>

#include <string>

#include "FileRemoval.h"
#include "SystemPath_win.h"

std::int32_t RemoveFile(const char16_t* path) {
  std::wstring system;
  if (!ToSystemPath(path, &system)) {
    return -1;
  }
  // DeleteFileW removes a symbolic link itself and refuses a directory, as deleting one file
  // should. The name is gone when it returns; the system frees the data once the last handle goes.
  return DeleteFileW(system.c_str()) ? 0 : -1;
}
