// SPDX-License-Identifier: MIT
// Archive bytes -> the analysis plug-in's summary, read once with the archive service's fast
// reader and once with libarchive alone: both must give the same text, byte for byte. The clock
// stands still, so that only the archive decides where the reading stops.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ArchiveSummary.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScopedTempDir sandbox;
  // The Warnings of refused archives go nowhere.
  static ScopedEnv trace("QRVSYS_TRACE_FILE", "/dev/null");
  const std::string archive = sandbox.Join("input.zip");
  if (!WriteFile(archive, std::string(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  const ArchiveName name{ZINUtf8ToUtf16(archive), archive};
  std::string text[2];
  for (const bool fastData : {true, false}) {
    SummaryOptions options;
    options.fastData = fastData;
    options.now = [] { return std::chrono::steady_clock::time_point(); };
    Json summary = Json::object();
    SummariseEntries(name, summary, options);
    text[fastData ? 0 : 1] = Serialise(summary);
  }
  if (text[0] != text[1]) {
    std::abort();  // the fast reader's summary is not libarchive's
  }
  return 0;
}
