#include <sys/stat.h>
#include <unistd.h>

#include "AnalysisTestFiles.h"

LinkResult MakeFileSymlink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0 ? LinkResult::kMade : LinkResult::kFailed;
}

bool IsPlainFile(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0700) == 0;
}

bool TruncateFile(const std::string& path, std::uint64_t size) {
  return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}
