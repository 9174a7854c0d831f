// Writes the directory-heavy seed archives of fuzz_extract_archive (deep names, floods of folders,
// folders implied by file names) into the directory given, made when missing. The seeds kept in
// fuzz/corpus/ are small files; these are built from the same shapes the extraction tests use.
//
//   make_archive_seeds DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "DirectoryHeavyArchives.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_archive_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "%s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  for (const auto& [name, zip] : DirectoryHeavySeeds()) {
    const std::string path = dir + "/" + name;
    if (!zip.WriteTo(path)) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
