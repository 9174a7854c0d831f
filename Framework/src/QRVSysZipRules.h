// What every extraction of the archive service obeys, whichever reader gives it the entries: the
// checks on names, the bounds (byte budget, depth, number of entries) and the safe making of
// folders below the target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZINFramework/QRVSysFileDescriptor.h"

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

std::int32_t WriteFailure(int error);

// Splits an entry name into the components to create, or fails it as unsafe. Empty and "."
// components (a trailing '/', "a//b", "./a") carry no meaning and are dropped.
bool SafeComponents(std::string_view name, std::vector<std::string>& components);

// What is left of the bounds of one extraction. Not thread-safe: one thread spends.
struct Bounds {
  std::uint64_t budget = 0;
  std::uint64_t spent = 0;  // data bytes plus what the entries cost
  std::uint64_t entries = 0;
  // Takes one entry and `bytes` from what is left, or gives the status that stops the
  // extraction.
  std::int32_t Spend(std::uint64_t bytes);
};

// Opens the existing directory `name` below `parent`, never through a link. Gives kNotFound when
// there is nothing of that name, kUnsafeEntry for a link, kExists for anything else.
std::int32_t OpenExistingDirectory(int parent, const std::string& name, QRVSysFileDescriptor& out);

// Opens (making it when missing) the directory `name` below `parent`, never through a link. A
// directory that only a longer name implies is made as if the archive held it as an entry of its
// own, of `pathLength` bytes, and spends the same. `fresh` says on entry that `parent` was just
// made, so that nothing can be looked for in it, and on return whether `name` was.
std::int32_t OpenDirectory(Bounds& bounds, int parent, const std::string& name,
                           std::size_t pathLength, bool implied, bool& fresh,
                           QRVSysFileDescriptor& out);

}  // namespace QRVSysZipRules
