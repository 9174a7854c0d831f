// Archive bytes -> extraction into a fresh directory inside a sandbox: nothing may appear outside
// the target, and no link or special file inside it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ExtractArchive.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScopedTempDir sandbox;
  static bool once = [] {
    setenv("QRVSYS_EXTRACT_LIMIT", "67108864", 1);
    return true;
  }();
  (void)once;
  namespace fs = std::filesystem;
  const std::string archive = sandbox.Join("input.zip");
  const std::string target = sandbox.Join("target");
  std::error_code ignored;
  fs::remove_all(target, ignored);
  fs::create_directory(target);
  if (!WriteFile(archive, std::string(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  ExtractArchive(ZINUtf8ToUtf16(archive).c_str(), ZINUtf8ToUtf16(target).c_str());

  for (const auto& entry : fs::directory_iterator(sandbox.path())) {
    const std::string name = entry.path().filename();
    if (name != "input.zip" && name != "target") {
      std::abort();  // written outside the target
    }
  }
  for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator();
       ++it) {
    const auto status = it->symlink_status();
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      std::abort();  // a link, device or FIFO was created
    }
  }
  return 0;
}
