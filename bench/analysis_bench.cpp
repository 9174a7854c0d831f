// SPDX-License-Identifier: MIT
// The reference analysis plug-in, loaded by name as the dialog loads it, on a hostile archive:
// entries whose data overlap in one shared deflate stream (about 27 GB from a 270 KB archive, as a
// real bomb would be), and for comparison on an ordinary report archive of 256 MiB.
//
//   analysis_bench [--runs N] [--entries N] [--kernel-mib N]
//
// Figures: wall time of one plug-in call on each archive; the hostile one must end within a few
// seconds, since the dialog waits for the call on its interface thread.
#include <QRVSysIRSendReportPlugin.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kHostileGoalSeconds = 5;

std::u16string Utf16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Seconds of each of `runs` calls on `archive`, and the result of the last one.
std::vector<double> TimeCalls(QRVSysIRSendReportItfPluginW_t entry, const std::string& archive,
                              int runs, int32_t& result) {
  const std::u16string uuid = u"bench", path = Utf16(archive), server = u"https://r.example/up";
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    int32_t options = 0;
    const Clock::time_point start = Clock::now();
    result = entry(uuid.c_str(), path.c_str(), server.c_str(), &options);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::size_t entries = 100;
  std::uint64_t kernelMiB = 256;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--entries" && i + 1 < argc) {
      entries = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--kernel-mib" && i + 1 < argc) {
      kernelMiB = std::strtoull(argv[++i], nullptr, 10);
    }
  }
  ScopedEnv pluginPath("QRVSYS_PLUGIN_PATH", QRVSYS_BENCH_ANALYSIS_PLUGIN_DIR);
  const auto entry = reinterpret_cast<QRVSysIRSendReportItfPluginW_t>(
      ZINThrLibraryManager::GetFunctionAddress(QRVSYS_ITF_PLUGIN_LIBRARY, QRVSYS_ITF_PLUGIN_ENTRY)
          .functionAddress);
  if (entry == nullptr) {
    std::fprintf(stderr, "the analysis plug-in was not found in %s\n",
                 QRVSYS_BENCH_ANALYSIS_PLUGIN_DIR);
    return 1;
  }

  ScopedTempDir work;
  const std::string hostile = work.Join("hostile.zip");
  if (!WriteOverlappingZip(hostile, entries, kernelMiB << 20)) {
    std::fprintf(stderr, "could not write the hostile archive\n");
    return 1;
  }
  std::fprintf(stderr, "hostile archive: %ju bytes, %zu overlapping entries of %ju MiB each\n",
               static_cast<std::uintmax_t>(std::filesystem::file_size(hostile)), entries,
               static_cast<std::uintmax_t>(kernelMiB));
  int32_t result = -1;
  const Summary hostileTime = Summarise(TimeCalls(entry, hostile, runs, result));
  std::fprintf(stderr, "hostile archive: result %d\n", result);
  Report("analysis", "analysis_hostile_overlap_seconds", "s", hostileTime, kHostileGoalSeconds);

  const std::string ordinary = work.Join("report.zip");
  ZipBuilder builder;
  builder.ZeroFile("memory.dmp", 255ull << 20);
  for (int i = 0; i < 64; ++i) {
    builder.File("logs/app" + std::to_string(i) + ".log", std::string(16384, 'a' + i % 26));
  }
  if (!builder.WriteTo(ordinary)) {
    std::fprintf(stderr, "could not write the report archive\n");
    return 1;
  }
  const Summary ordinaryTime = Summarise(TimeCalls(entry, ordinary, runs, result));
  std::fprintf(stderr, "report archive: result %d\n", result);
  Report("analysis", "analysis_256MiB_seconds", "s", ordinaryTime);
  return 0;
}
