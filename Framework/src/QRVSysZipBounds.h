// The bounds of one extraction, the same on every system: the byte budget that entries and data
// spend, the depth of a name and the number of entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QRVSysZipRules {

inline constexpr std::size_t kMaxName = 4096;
inline constexpr std::size_t kMaxComponent = 255;
// What an entry costs the budget besides its name and data: about what a folder or an inode
// takes on disk, so that a flood of empty folders or files is stopped like a bomb of bytes.
inline constexpr std::uint64_t kEntryCost = 4096;
// No report nests its files this deep or holds this many; an archive that does is hostile, and
// without these bounds removing what it made would take longer than making it.
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::uint64_t kMaxEntries = 100000;

// What is left of the bounds of one extraction. Not thread-safe: one thread spends.
struct Bounds {
  std::uint64_t budget = 0;
  std::uint64_t spent = 0;  // data bytes plus what the entries cost
  std::uint64_t entries = 0;
  // Takes one entry and `bytes` from what is left, or gives the status that stops the
  // extraction.
  std::int32_t Spend(std::uint64_t bytes);
};

}  // namespace QRVSysZipRules
