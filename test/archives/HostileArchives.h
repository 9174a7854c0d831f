// SPDX-License-Identifier: MIT
// A corpus of hostile report archives and a look at preview directories, shared by the tests of
// the extraction, the preview workspace and the dialog's preview.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "DirectoryHeavyArchives.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZipBuilder.h"

// The entries of `dir` whose names start with "apprp_", joined to it as the preview joins them.
inline std::vector<std::string> PreviewDirs(const std::string& dir) {
#ifdef _WIN32
  constexpr const char* kSeparator = "\\";
#else
  constexpr const char* kSeparator = "/";
#endif
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(std::u8string(dir.begin(), dir.end())), error)) {
    const std::u8string utf8 = entry.path().filename().u8string();
    const std::string name(utf8.begin(), utf8.end());
    if (name.rfind("apprp_", 0) == 0) {
      found.push_back(dir + kSeparator + name);
    }
  }
  return found;
}

// What a preview folder holds of the report: its entries but the mark that every preview folder
// carries (PreviewMark.h).
inline std::size_t CountUnpacked(const std::string& dir) {
  const std::size_t all = CountEntries(dir);
  return PathExists(dir + "/.QRVSysIRSendReportPreview") && all > 0 ? all - 1 : all;
}

// A hostile archive: how it is made, what the archive service gives for it, and whether the
// preview counts that as ready. The victim is a file beside the target directory (in its parent)
// that no case may touch; `victim` in a recipe is its absolute path.
struct HostileCase {
  const char* name;
  std::function<bool(const std::string& archive, const std::string& victim)> make;
  std::int32_t status;  // of ExtractArchive
  // Entries (relative to the target) that must exist as regular files afterwards.
  std::vector<std::string> expectedFiles;
};

// GoogleTest shows a parameter in the test's listed name: the case's own name, not its bytes.
inline void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

inline bool MakeZip(const std::string& archive, const ZipBuilder& zip) {
  return zip.WriteTo(archive);
}

// A good archive cut short, or with a byte of its data changed.
inline bool DamagedCopy(const std::string& archive, bool truncate) {
  const std::string content(4096, 'r');
  if (!ZipBuilder()
           .File("log.txt", content)
           .File("dump.bin", std::string(65536, 'd'), false)
           .WriteTo(archive)) {
    return false;
  }
  std::string bytes = ReadFile(archive);
  if (truncate) {
    bytes.resize(bytes.size() / 2);
  } else {
    // Inside the stored data of dump.bin: its checksum no longer matches.
    const std::size_t at = bytes.find(std::string(64, 'd'));
    if (at == std::string::npos) {
      return false;
    }
    bytes[at + 10] = 'X';
  }
  return WriteFile(archive, bytes);
}

// libarchive's ZIP writer makes no FIFO or device entries: write regular ones and give them the
// Unix file type in the central directory, where readers take it from. (libarchive's reader then
// reports the device as a device and the FIFO as a plain file; neither may become special.)
inline bool ZipWithSpecialEntries(const std::string& archive) {
  if (!ZipBuilder().File("pipe", "").File("tty", "").File("after.txt", "ok").WriteTo(archive)) {
    return false;
  }
  std::string bytes = ReadFile(archive);
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  int patched = 0;
  for (std::size_t at = bytes.find("PK\x01\x02");
       at != std::string::npos && at + 46 <= bytes.size(); at = bytes.find("PK\x01\x02", at + 4)) {
    const std::string name = bytes.substr(at + 46, u16(at + 28));
    const std::uint32_t type = name == "pipe" ? S_IFIFO : name == "tty" ? S_IFCHR : 0;
    if (type == 0) {
      continue;
    }
    bytes[at + 5] = 3;  // made on Unix: the upper half of the attributes is the mode
    const std::uint32_t mode = type | 0644;
    bytes[at + 40] = static_cast<char>(mode & 0xff);
    bytes[at + 41] = static_cast<char>(mode >> 8);
    ++patched;
  }
  return patched == 2 && WriteFile(archive, bytes);
}

inline std::vector<HostileCase> HostileCorpus() {
  using namespace QRVSysStatus;
  constexpr std::int32_t kOpenFailed = static_cast<std::int32_t>(0x80030020u);
  return {
      {"missing_archive",
       [](const std::string&, const std::string&) { return true; },
       kOpenFailed,
       {}},
      {"empty_file",
       [](const std::string& a, const std::string&) { return WriteFile(a, ""); },
       kOpenFailed,
       {}},
      {"not_a_zip",
       [](const std::string& a, const std::string&) {
         return WriteFile(a, "This is a plain text log, not an archive.\n");
       },
       kOpenFailed,
       {}},
      {"truncated",
       [](const std::string& a, const std::string&) { return DamagedCopy(a, true); },
       kBadArchive,
       {}},
      {"corrupt_data",
       [](const std::string& a, const std::string&) { return DamagedCopy(a, false); },
       kBadArchive,
       {}},
      {"encrypted_entry",
       [](const std::string& a, const std::string&) {
         return MakeZip(a, ZipBuilder().Encrypt("secret").File("secret.txt", "hidden"));
       },
       kBadArchive,
       {}},
      {"absolute_name",
       [](const std::string& a, const std::string& victim) {
         return MakeZip(a, ZipBuilder().File(victim, "overwritten"));
       },
       kUnsafeEntry,
       {}},
      {"dotdot_name",
       [](const std::string& a, const std::string&) {
         return MakeZip(a,
                        ZipBuilder().File("ok.txt", "fine").File("../victim.txt", "overwritten"));
       },
       kUnsafeEntry,
       {"ok.txt"}},
      {"dotdot_inside_name",
       [](const std::string& a, const std::string&) {
         return MakeZip(a, ZipBuilder().File("logs/../../victim.txt", "overwritten"));
       },
       kUnsafeEntry,
       {}},
      {"newline_in_name",
       [](const std::string& a, const std::string&) {
         return MakeZip(a, ZipBuilder().File("evil\nname.txt", "x"));
       },
       kUnsafeEntry,
       {}},
      {"escape_in_name",
       [](const std::string& a, const std::string&) {
         return MakeZip(a, ZipBuilder().File("evil\x1b[31m.txt", "x"));
       },
       kUnsafeEntry,
       {}},
      {"symlink_then_write_through_it",
       [](const std::string& a, const std::string& victim) {
         return MakeZip(a, ZipBuilder().Symlink("link", victim).File("link", "written"));
       },
       kOk,
       {"link"}},
      {"symlinked_folder_then_write_below_it",
       [](const std::string& a, const std::string&) {
         return MakeZip(a, ZipBuilder().Symlink("up", "..").File("up/victim.txt", "overwritten"));
       },
       kOk,
       {"up/victim.txt"}},
      {"hardlink_to_victim",
       [](const std::string& a, const std::string& victim) {
         return MakeZip(a, ZipBuilder().Hardlink("hard", victim).File("after.txt", "ok"));
       },
       kOk,
       {"after.txt"}},
      {"fifo_and_device",
       [](const std::string& a, const std::string&) { return ZipWithSpecialEntries(a); },
       kOk,
       {"after.txt"}},
      {"duplicate_name",
       [](const std::string& a, const std::string&) {
         return MakeZip(a, ZipBuilder().File("same.txt", "first").File("same.txt", "second"));
       },
       kExists,
       {"same.txt"}},
      // A hundred names each over 2,000 folders deep: refused before any folder is made.
      {"deep_folder_flood",
       [](const std::string& a, const std::string&) { return MakeZip(a, DeepFlood(100, true)); },
       kBadArchive,
       {}},
      // What the first name made, 64 folders deep, stays until the preview is released.
      {"name_past_the_depth_bound",
       [](const std::string& a, const std::string&) {
         return MakeZip(
             a, ZipBuilder().File(NestedName("a", 64), "kept").File(NestedName("b", 65), "x"));
       },
       kBadArchive,
       {NestedName("a", 64)}},
      // With QRVSYS_EXTRACT_LIMIT at 1 MiB: 64 MiB of zeros, deflated to a few hundred KiB.
      {"decompression_bomb",
       [](const std::string& a, const std::string&) {
         return MakeZip(a, ZipBuilder().ZeroFile("zeros.bin", 64ull << 20));
       },
       kLimitExceeded,
       {}},
  };
}

inline constexpr const char* kBombLimit = "1048576";
inline constexpr const char* kVictimText = "unmodified";
