// SPDX-License-Identifier: MIT
// Archive bytes -> extraction into a fresh directory inside a sandbox, once on the calling thread
// and once with four workers: both give the same status; nothing may appear outside the target,
// no link or special file inside it, nothing deeper than 64 levels and no more than 100,000
// entries; and removing the target takes all that was made.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ExtractArchive.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxEntries = 100000;

// Walks the directory `dir` (closed here) by descriptor, as full paths may pass PATH_MAX: only
// regular files and directories, none deeper than kMaxDepth, kMaxEntries at most.
void CheckTree(int dir, int depth, std::size_t& entries) {
  DIR* stream = ::fdopendir(dir);
  if (stream == nullptr) {
    std::abort();  // a directory made unreadable
  }
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(stream), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      std::abort();
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      std::abort();  // a link, device or FIFO was created
    }
    if (depth + 1 > kMaxDepth || ++entries > kMaxEntries) {
      std::abort();  // past the bounds of an extraction
    }
    if (S_ISDIR(st.st_mode)) {
      const int below =
          ::openat(::dirfd(stream), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below < 0) {
        std::abort();
      }
      CheckTree(below, depth + 1, entries);
    }
  }
  ::closedir(stream);
}

}  // namespace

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
  if (!WriteFile(archive, std::string(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  std::int32_t first = 0;
  for (const char* workers : {"1", "4"}) {
    setenv("QRVSYS_EXTRACT_WORKERS", workers, 1);
    fs::create_directory(target);
    const std::int32_t status =
        ExtractArchive(ZINUtf8ToUtf16(archive).c_str(), ZINUtf8ToUtf16(target).c_str());
    if (workers[0] == '1') {
      first = status;
    } else if (status != first) {
      std::abort();  // the outcome depends on the threads
    }

    for (const auto& entry : fs::directory_iterator(sandbox.path())) {
      const std::string name = entry.path().filename();
      if (name != "input.zip" && name != "target") {
        std::abort();  // written outside the target
      }
    }
    std::size_t entries = 0;
    const int top = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) {
      std::abort();
    }
    CheckTree(top, 0, entries);
    // As the preview's release does: everything that was made goes.
    QRVSysPath path;
    if (path.Set(ZINUnicodeString(target.c_str())) != 0 || path.Remove(1) != 0) {
      std::abort();
    }
  }
  return 0;
}
