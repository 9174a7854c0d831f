#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "VendorConfigSystem.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

bool VendorConfigFromEnvironment(std::string& file) {
  const char* named = std::getenv(kVendorConfigVariable);
  file = named == nullptr ? std::string() : std::string(named);
  return true;
}

std::string BesideDialogLibrary(const std::string& name) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&BesideDialogLibrary), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  const std::string library = info.dli_fname;
  const std::size_t slash = library.rfind('/');
  return slash == std::string::npos ? std::string() : library.substr(0, slash + 1) + name;
}

VendorFileRead ReadVendorFile(const std::string& path, std::string& text, std::string& why) {
  struct stat status {};
  const QRVSysFileDescriptor file = QRVSysOpenRegularFileForRead(path.c_str(), status);
  if (!file.valid()) {
    if (errno == ENOENT) {
      return VendorFileRead::kMissing;
    }
    why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return VendorFileRead::kFailed;
  }
  const std::string tooLarge = "larger than " + std::to_string(kVendorConfigLargest) + " bytes";
  if (static_cast<std::size_t>(status.st_size) > kVendorConfigLargest) {
    why = tooLarge;
    return VendorFileRead::kFailed;
  }
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      why = std::strerror(errno);
      return VendorFileRead::kFailed;
    }
    if (got == 0) {
      return VendorFileRead::kRead;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kVendorConfigLargest) {
      why = tooLarge;  // it grew while it was read
      return VendorFileRead::kFailed;
    }
  }
}

bool IsAbsoluteProgram(const std::string& program) {
  return !program.empty() && program[0] == '/';
}
