#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "HttpConfigFile.h"
#include "ZINFramework/QRVSysFileDescriptor.h"

namespace {
constexpr off_t kLargestConfig = 1 << 20;
}  // namespace

bool ConfigFileFromEnvironment(std::string& file) {
  const char* named = std::getenv("QRVSYS_HTTP_CONFIG");
  file = named == nullptr ? std::string() : std::string(named);
  return true;
}

// The folder of this plug-in library, found from the address of a function inside it.
std::string PluginFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PluginFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string file = info.dli_fname;
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string LibraryFolderAbove(const std::string& pluginFolder) {
  const std::string private_ = std::string("/") + QRVSYS_PLUGIN_SUBDIR;
  if (pluginFolder.size() <= private_.size() ||
      pluginFolder.compare(pluginFolder.size() - private_.size(), private_.size(), private_) != 0) {
    return {};
  }
  return pluginFolder.substr(0, pluginFolder.size() - private_.size());
}

ConfigReadResult ReadConfigFile(const std::string& path, std::string& text, std::string& why) {
  struct stat status {};
  const QRVSysFileDescriptor file = QRVSysOpenRegularFileForRead(path.c_str(), status);
  if (!file.valid()) {
    // errno must still hold what the open left, so no other call may come between. Only ENOENT
    // counts as missing; a file that exists but cannot be opened is a failure with a reason.
    if (errno == ENOENT) {
      return ConfigReadResult::kMissing;
    }
    why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return ConfigReadResult::kFailed;
  }
  if (status.st_size > kLargestConfig) {
    why = "larger than " + std::to_string(kLargestConfig) + " bytes";
    return ConfigReadResult::kFailed;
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
      return ConfigReadResult::kFailed;
    }
    if (got == 0) {
      return ConfigReadResult::kRead;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    // The file can grow after its status was taken, so the limit is tested again here. Exactly
    // 1048576 bytes still pass.
    if (static_cast<off_t>(text.size()) > kLargestConfig) {
      why = "larger than " + std::to_string(kLargestConfig) + " bytes";
      return ConfigReadResult::kFailed;
    }
  }
}
