// SPDX-License-Identifier: MIT
// Archives that are mostly folders: deep names, floods of entries, folders implied by file names.
// Shared by the tests of the extraction, the benchmark and the fuzzer's seeds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ZipBuilder.h"

// "<first>/c1/c2/.../c<depth-1>": a name of `depth` components.
inline std::string NestedName(const std::string& first, std::size_t depth,
                              const std::string& component = "c") {
  std::string name = first;
  for (std::size_t i = 1; i < depth; ++i) {
    name += "/" + component + std::to_string(i);
  }
  return name;
}

// "e<index>/a/a/.../a", as deep as a folder entry's name may be long (4096 bytes with its "/"):
// over 2,000 folders.
inline std::string DeepestName(int index) {
  std::string name = "e" + std::to_string(index);
  while (name.size() + 3 <= 4096) {  // room for the "/" of a folder entry
    name += "/a";
  }
  return name;
}

// `entries` names each over 2,000 folders deep, given as folders or as files that imply them: a
// hundred make an archive of under a megabyte that names some 200,000 folders.
inline ZipBuilder DeepFlood(int entries, bool asFolders) {
  ZipBuilder zip;
  for (int i = 0; i < entries; ++i) {
    if (asFolders) {
      zip.Directory(DeepestName(i) + "/");
    } else {
      zip.File(DeepestName(i), "x");
    }
  }
  return zip;
}

// Small archives of each directory-heavy shape, for the fuzzer to start from.
inline std::vector<std::pair<std::string, ZipBuilder>> DirectoryHeavySeeds() {
  std::vector<std::pair<std::string, ZipBuilder>> seeds;
  {
    // One folder entry per level, down past the depth bound.
    ZipBuilder zip;
    for (std::size_t depth = 1; depth <= 70; ++depth) {
      zip.Directory(NestedName("d", depth) + "/");
    }
    seeds.emplace_back("deep_folders.zip", std::move(zip));
  }
  {
    // Files at the depth bound and one past it, with long components: paths beyond PATH_MAX.
    ZipBuilder zip;
    const std::string component(62, 'c');
    zip.File(NestedName("a", 64, component), "at the bound")
        .File(NestedName("b", 64), "short")
        .File(NestedName("c", 65), "past the bound");
    seeds.emplace_back("deep_files.zip", std::move(zip));
  }
  {
    // Files whose names imply every folder, sharing some of them.
    ZipBuilder zip;
    for (int i = 0; i < 200; ++i) {
      zip.File("f" + std::to_string(i % 20) + "/" + NestedName("g" + std::to_string(i), 6) + "/x",
               "y");
    }
    seeds.emplace_back("implied_folders.zip", std::move(zip));
  }
  {
    // Many empty folders side by side, with links and empty files between them.
    ZipBuilder zip;
    for (int i = 0; i < 400; ++i) {
      zip.Directory("d" + std::to_string(i) + "/");
      if (i % 100 == 0) {
        zip.Symlink("l" + std::to_string(i), "d0").File("e" + std::to_string(i), "");
      }
    }
    seeds.emplace_back("many_folders.zip", std::move(zip));
  }
  seeds.emplace_back("deep_flood.zip", DeepFlood(4, true));
  return seeds;
}
