// SPDX-License-Identifier: MIT
// The analysis plug-in's summary of a report archive: every entry read and checked, as far as the
// bounds that keep a hostile archive from holding the dialog let it go. The entry point
// (QRVSysIRSendReport00.cpp) adds the identifier and the server, and writes the summary beside
// the archive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "AnalysisFiles.h"

using Json = nlohmann::json;

// How far the summary got.
enum class Outcome { kComplete, kDamaged, kTruncated };

struct SummaryOptions {
  // The platform's fast check of each entry's data where it has one (ISA-L's inflate and CRC-32
  // on POSIX systems); false: libarchive reads the data of every entry, as on Windows. Either
  // way the summary is the same.
  bool fastData = true;
  // The clock the time the reading may take is measured by.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// What the reading did, for those who measure it.
struct SummaryCounts {
  std::uint64_t checkedFast = 0;  // entries whose data the fast check read whole
};

// Reads the archive entry by entry and adds "archiveSize", "entries", "complete", "truncated"
// and, when it is not whole, "error" to `summary`.
Outcome SummariseEntries(const ArchiveName& name, Json& summary,
                         const SummaryOptions& options = SummaryOptions(),
                         SummaryCounts* counts = nullptr);

// The summary's text: keys in alphabetical order, four spaces of indentation and a final line
// break. Names are the archive's bytes; any that are not UTF-8 show U+FFFD in their place.
std::string Serialise(const Json& summary);
