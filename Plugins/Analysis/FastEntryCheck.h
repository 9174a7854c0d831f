// SPDX-License-Identifier: MIT
// The platform's fast check of an entry's data, where it has one (FastEntryCheck_posix.cpp: the
// archive service's ISA-L reader; FastEntryCheck_win.cpp: none yet). It only ever says that an
// entry is exactly what its records say; anything else is left to libarchive, whose reading
// gives the summary its sizes, checksums and errors, so that both readings give one summary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "AnalysisFiles.h"
#include "CentralDirectoryScan.h"

class FastEntryCheck {
 public:
  virtual ~FastEntryCheck() = default;

  enum class Result {
    kChecked,    // the data is exactly `entry.size` bytes with the CRC-32 `entry.crc`
    kStopped,    // `keepGoing` said to stop
    kNotChecked  // anything else: libarchive reads the entry
  };
  // Checks the data of `entry`; `keepGoing` is asked after each block with the bytes checked so
  // far, which `produced` receives too.
  virtual Result Check(const ScannedEntry& entry,
                       const std::function<bool(std::uint64_t produced)>& keepGoing,
                       std::uint64_t& produced) = 0;
};

// The fast check of `file`'s entries, or null where the platform has none.
std::unique_ptr<FastEntryCheck> MakeFastEntryCheck(const ArchiveFile& file);
