// SPDX-License-Identifier: MIT
// What every extraction obeys, the same on every system: the checks on entry names, the bounds of
// one extraction (the byte budget that entries and data spend, the depth of a name, the number of
// entries) and the rules an entry meets before anything of it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// The byte budget of an extraction from an archive of `archiveSize` bytes: the number in
// QRVSYS_EXTRACT_LIMIT when that is set, else max(1 GiB, 200 x the archive's size), never more
// than the free space less 64 MiB. `freeSpace` is asked only when no limit is set; it gives false
// when the system cannot tell.
std::uint64_t Budget(std::uint64_t archiveSize,
                     const std::function<bool(std::uint64_t& free)>& freeSpace);

// How a system reads an entry name: the characters that separate its components, and what else
// it refuses in a component (null when nothing else).
struct NameRules {
  std::string_view separators;
  bool (*refused)(std::string_view component) = nullptr;
};

// Splits an entry name into the components to create, or fails it as unsafe: empty, over-long,
// absolute, holding a control character, a ".." or an over-long component, or a component the
// system refuses. Empty and "." components (a trailing separator, "a//b", "./a") carry no meaning
// and are dropped.
bool SafeComponents(std::string_view name, const NameRules& rules,
                    std::vector<std::string>& components);

// What an entry is: a file, a folder, or anything else (a link, a device, a FIFO, a socket),
// which is never made.
enum class EntryKind { kFile, kDirectory, kOther };

// The rules an entry meets once its name (`nameSize` bytes) is split into `components`, in this
// order: the depth bound, what it spends (whatever it is, and whether or not it is made), its
// kind, encryption (no passphrase is ever asked for), a name with nothing to make, and flattening
// when folders are not kept. Gives a negative status that stops the extraction, or 0 with `make`
// telling whether there is anything to make: then `components` holds its folders and, for a
// file, its name last.
std::int32_t AdmitEntry(Bounds& bounds, std::vector<std::string>& components, std::size_t nameSize,
                        EntryKind kind, bool encrypted, bool keepFolders, bool& make);

}  // namespace QRVSysZipRules
