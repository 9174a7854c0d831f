// SPDX-License-Identifier: MIT
// Writes the seed archives of fuzz_extract_archive into the directory given, made when missing:
// the directory-heavy ones (deep names, floods of folders, folders implied by file names) and
// some with data for the workers to inflate (stored and deflated files, duplicate names, links).
// The seeds kept in fuzz/corpus/ are small files; these are built from the same shapes the
// extraction tests use.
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
  auto seeds = DirectoryHeavySeeds();
  {
    // Enough files for several workers, of both methods and several sizes.
    ZipBuilder zip;
    for (int i = 0; i < 40; ++i) {
      std::string text;
      while (text.size() < static_cast<std::size_t>(i) * 300) {
        text += "log line " + std::to_string(text.size()) + "\n";
      }
      zip.File("logs/d" + std::to_string(i % 4) + "/f" + std::to_string(i), text, i % 2 == 0);
    }
    seeds.emplace_back("files_stored_and_deflated.zip", std::move(zip));
  }
  {
    ZipBuilder zip;
    zip.File("a", "first").Symlink("l", "a").File("a", "second").Directory("d/").File("d/b", "b");
    seeds.emplace_back("duplicates_and_links.zip", std::move(zip));
  }
  for (const auto& [name, zip] : seeds) {
    const std::string path = dir + "/" + name;
    if (!zip.WriteTo(path)) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
