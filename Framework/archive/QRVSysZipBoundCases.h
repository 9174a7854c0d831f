// SPDX-License-Identifier: MIT
// The bounds of an extraction as cases that the suites of every system run: what an archive
// spends of the byte budget (each entry, each folder its name implies, its data) and where the
// extraction stops.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZipBuilder.h"

// What every entry, and every folder a longer name implies, spends besides its name and data.
inline constexpr std::uint64_t kEntryCost = 4096;

// "a/b/f" holding "xyz": the entry with its name, the implied folders "a" and "a/b", the data.
inline constexpr std::uint64_t kNestedFileCost =
    (kEntryCost + 5) + (kEntryCost + 1) + (kEntryCost + 3) + 3;

struct BoundCase {
  const char* name;
  std::function<void(ZipBuilder&)> build;
  std::uint64_t limit;  // QRVSYS_EXTRACT_LIMIT
  std::int32_t status;
  std::vector<std::string> present;  // below the target afterwards
  std::vector<std::string> absent;
  std::size_t topLevel = SIZE_MAX;  // entries directly in the target, when it matters
};

inline void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << c.name;
}

// What `target` holds once `c` was extracted into it.
inline void ExpectBoundOutcome(const BoundCase& c, const std::string& target) {
  for (const std::string& path : c.present) {
    EXPECT_TRUE(PathExists(target + "/" + path)) << path;
  }
  for (const std::string& path : c.absent) {
    EXPECT_FALSE(PathExists(target + "/" + path)) << path;
  }
  if (c.topLevel != SIZE_MAX) {
    EXPECT_EQ(CountEntries(target), c.topLevel);
  }
}

// Every entry and every implied folder spends before it is made, and data as it is written: a
// flood of empty entries is stopped like a bomb of bytes.
inline std::vector<BoundCase> BudgetCases() {
  const auto nested = [](ZipBuilder& b) { b.File("a/b/f", "xyz"); };
  return {
      {"budget_exactly_for_names_folders_and_data",
       nested,
       kNestedFileCost,
       QRVSysStatus::kOk,
       {"a/b/f"},
       {}},
      {"budget_a_byte_short_of_the_data",
       nested,
       kNestedFileCost - 1,
       QRVSysStatus::kLimitExceeded,
       {"a/b"},
       {"a/b/f"}},
      {"budget_short_of_an_implied_folder",
       nested,
       (kEntryCost + 5) + (kEntryCost + 1) + (kEntryCost + 3) - 1,
       QRVSysStatus::kLimitExceeded,
       {"a"},
       {"a/b"}},
      {"budget_short_of_the_entry_itself",
       nested,
       kEntryCost + 4,
       QRVSysStatus::kLimitExceeded,
       {},
       {"a"},
       0},
      {"given_folder_spends_the_budget_once",
       [](ZipBuilder& b) { b.Directory("d/").File("d/f", "x"); },
       (kEntryCost + 2) + (kEntryCost + 3) + 1,
       QRVSysStatus::kOk,
       {"d/f"},
       {}},
      {"empty_folders_spend_the_budget",
       [](ZipBuilder& b) {
         for (int i = 10; i < 100; ++i) {
           b.Directory("d" + std::to_string(i) + "/");
         }
       },
       10 * (kEntryCost + 4),
       QRVSysStatus::kLimitExceeded,
       {"d19"},
       {"d20"},
       10},
      {"empty_files_spend_the_budget",
       [](ZipBuilder& b) {
         for (int i = 10; i < 100; ++i) {
           b.File("f" + std::to_string(i), "");
         }
       },
       10 * (kEntryCost + 3),
       QRVSysStatus::kLimitExceeded,
       {"f19"},
       {"f20"},
       10},
      {"skipped_links_spend_too",
       [](ZipBuilder& b) { b.Symlink("ln", "t").File("f", ""); },
       (kEntryCost + 2) + kEntryCost,
       QRVSysStatus::kLimitExceeded,
       {},
       {"ln", "f"},
       0},
  };
}
