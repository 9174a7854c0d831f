// SPDX-License-Identifier: MIT
// Archive bytes -> extraction into a fresh directory inside a sandbox, three ways: on the calling
// thread writing each block where it is inflated; on the calling thread handing every entry's
// blocks to a writing thread; with four workers handing them over. All give the same status; the
// two on one thread leave the very same files, byte for byte, whatever failed (four workers, when
// nothing failed); nothing may appear outside the target, no link or special file inside it,
// nothing deeper than 64 levels and no more than 100,000 entries; and removing the target takes
// all that was made.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "ExtractArchive.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxEntries = 100000;

// Each path below the target with what it is: "/" for a folder, else a file's size and a hash of
// its bytes.
using Tree = std::map<std::string, std::string>;

std::string FileDigest(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    std::abort();
  }
  std::uint64_t hash = 14695981039346656037ull, size = 0;  // FNV-1a
  unsigned char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      std::abort();
    }
    for (ssize_t i = 0; i < n; ++i) {
      hash = (hash ^ buffer[i]) * 1099511628211ull;
    }
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return std::to_string(size) + ":" + std::to_string(hash);
}

// Walks the directory `dir` (closed here) by descriptor, as full paths may pass PATH_MAX: only
// regular files and directories, none deeper than kMaxDepth, kMaxEntries at most. `tree` receives
// what was found, by paths below `prefix`.
void CheckTree(int dir, int depth, std::size_t& entries, const std::string& prefix, Tree& tree) {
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
    const std::string path = prefix + name;
    if (S_ISDIR(st.st_mode)) {
      tree[path] = "/";
      const int below =
          ::openat(::dirfd(stream), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below < 0) {
        std::abort();
      }
      CheckTree(below, depth + 1, entries, path + "/", tree);
    } else {
      tree[path] = FileDigest(::dirfd(stream), name.c_str());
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
  // Workers, and the size from which an entry's blocks go to a writing thread.
  constexpr std::pair<const char*, const char*> kWritings[] = {
      {"1", "18446744073709551615"}, {"1", "0"}, {"4", "0"}};
  std::int32_t first = 0;
  Tree plain;
  for (const auto& [workers, overlapFrom] : kWritings) {
    setenv("QRVSYS_EXTRACT_WORKERS", workers, 1);
    setenv("QRVSYS_EXTRACT_OVERLAP_FROM", overlapFrom, 1);
    fs::create_directory(target);
    const std::int32_t status =
        ExtractArchive(ZINUtf8ToUtf16(archive).c_str(), ZINUtf8ToUtf16(target).c_str());
    const bool isPlain = &overlapFrom == &kWritings[0].second;
    if (isPlain) {
      first = status;
    } else if (status != first) {
      std::abort();  // the outcome depends on how the data is written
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
    Tree tree;
    CheckTree(top, 0, entries, "", tree);
    if (isPlain) {
      plain = std::move(tree);
    } else if ((workers[0] == '1' || status == 0) && tree != plain) {
      std::abort();  // other files than one thread writes where it inflates
    }
    // As the preview's release does: everything that was made goes.
    QRVSysPath path;
    if (path.Set(ZINUnicodeString(target.c_str())) != 0 || path.Remove(1) != 0) {
      std::abort();
    }
  }
  return 0;
}
