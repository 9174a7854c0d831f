// SPDX-License-Identifier: MIT
// The reference analysis plug-in, loaded by name as the dialog loads it, on an ordinary report
// archive side by side with `7zz t` (7-Zip's test of every entry: inflate and CRC-32), and on a
// hostile one that it must refuse at once.
//
//   analysis_bench [--runs N] [--dump-mib N] [--logs N] [--entries N] [--kernel-mib N]
//
// The report: a dump-like entry (1 GiB by default) and 1,000 logs of 16 KiB, as extract_bench
// writes it. Contestants take turns, each leading in turn: the plug-in (ISA-L, the archive
// service's reader), `7zz t`, the plug-in's libarchive reading (what Windows reads with, and what
// every platform read with before), and the floor: ISA-L's inflate and CRC-32 alone, nothing
// else. Figures: the seconds of each, and the plug-in's time over 7zz's, run by run.
//
// The hostile archive: entries whose data overlap in one shared deflate stream (26.8 GB from a
// 270 KB archive by default, David Fifield's construction); the plug-in must refuse it before
// reading any entry, since the dialog waits for the call.
//
// Pin the benchmark to a few cores (`taskset -c 2-5`, or tools/bench.py --cpus 2-5): 7zz runs as
// a child and keeps the same cores.
#include <QRVSysIRSendReportPlugin.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ArchiveSummary.h"
#include "BenchArchives.h"
#include "BenchSupport.h"
#include "ExtractCandidates.h"
#include "QRVSysIRSendReport00.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINString.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZipBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kReportGoal = 0.5;          // of 7zz's time
constexpr double kHostileGoalSeconds = 0.1;  // "at once": far below anything a person notices

struct Contestant {
  std::string name;
  std::function<bool()> run;
  std::vector<double> seconds;
};

// One plug-in call on `archive`; true when it gives `expected`.
bool CallPlugin(QRVSysIRSendReportItfPluginW_t entry, const std::string& archive,
                int32_t expected) {
  const std::u16string uuid = u"bench", path = ZINUtf8ToUtf16(archive),
                       server = u"https://r.example/up";
  int32_t options = 0;
  const int32_t result = entry(uuid.c_str(), path.c_str(), server.c_str(), &options);
  if (result != expected) {
    std::fprintf(stderr, "the plug-in gave %d on %s, not %d\n", result, archive.c_str(), expected);
    return false;
  }
  return true;
}

// The summary the plug-in wrote beside `archive`.
nlohmann::json WrittenSummary(const std::string& archive) {
  return nlohmann::json::parse(ReadFile(archive + ".analysis.json"), nullptr, false);
}

int Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::uint64_t dumpMiB = 1024;
  int logs = 1000;
  std::size_t entries = 100;
  std::uint64_t kernelMiB = 256;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--dump-mib" && i + 1 < argc) {
      dumpMiB = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--logs" && i + 1 < argc) {
      logs = std::atoi(argv[++i]);
    } else if (arg == "--entries" && i + 1 < argc) {
      entries = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--kernel-mib" && i + 1 < argc) {
      kernelMiB = std::strtoull(argv[++i], nullptr, 10);
    }
  }
  ScopedEnv pluginPath("QRVSYS_PLUGIN_PATH", QRVSYS_BENCH_ANALYSIS_PLUGIN_DIR);
  // The bomb's Warning is expected; the figures are on standard output.
  ScopedEnv trace("QRVSYS_TRACE_FILE", "/dev/null");
  const auto entry = reinterpret_cast<QRVSysIRSendReportItfPluginW_t>(
      ZINThrLibraryManager::GetFunctionAddress(QRVSYS_ITF_PLUGIN_LIBRARY, QRVSYS_ITF_PLUGIN_ENTRY)
          .functionAddress);
  if (entry == nullptr) {
    std::fprintf(stderr, "the analysis plug-in was not found in %s\n",
                 QRVSYS_BENCH_ANALYSIS_PLUGIN_DIR);
    return 1;
  }
  std::fprintf(stderr, "running on %d cores\n", Cores());

  ScopedTempDir work;
  const std::string report = work.Join("report.zip");
  std::fprintf(stderr, "writing the report archive (%llu MiB dump, %d logs) ...\n",
               static_cast<unsigned long long>(dumpMiB), logs);
  if (!WriteDumpArchive(report, dumpMiB << 20, logs)) {
    std::fprintf(stderr, "could not write the report archive\n");
    return 1;
  }
  // The plug-in must check the whole report, every entry with its checksum.
  if (!CallPlugin(entry, report, QRVSYS_ANALYSIS_WRITTEN)) {
    return 1;
  }
  const nlohmann::json summary = WrittenSummary(report);
  if (!summary.is_object() || summary.value("complete", false) != true ||
      summary["entries"].size() != static_cast<std::size_t>(logs) + 1) {
    std::fprintf(stderr, "the report's summary is not whole\n");
    return 1;
  }

  const ArchiveName name{ZINUtf8ToUtf16(report), report};
  std::vector<Contestant> all;
  all.push_back(
      {"plug-in", [&] { return CallPlugin(entry, report, QRVSYS_ANALYSIS_WRITTEN); }, {}});
  all.push_back({"7zz t", [&] { return RunTool({"7zz", "t", "-bd", report}, "/dev/null"); }, {}});
  all.push_back({"plug-in's libarchive reading",
                 [&] {
                   SummaryOptions options;
                   options.fastData = false;
                   Json libarchive = Json::object();
                   return SummariseEntries(name, libarchive, options) == Outcome::kComplete;
                 },
                 {}});
  all.push_back({"floor: ISA-L inflate + CRC-32 alone",
                 [&] { return InflateOnly(report, Inflater::kIsal, Checksum::kIsal); },
                 {}});
  std::vector<double> overPeer;
  std::vector<double> overFloor;
  for (int run = 0; run < runs; ++run) {
    for (std::size_t turn = 0; turn < all.size(); ++turn) {
      Contestant& c = all[(static_cast<std::size_t>(run) + turn) % all.size()];
      const Clock::time_point start = Clock::now();
      if (!c.run()) {
        std::fprintf(stderr, "%s failed on the report archive\n", c.name.c_str());
        return 1;
      }
      c.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    overPeer.push_back(all[0].seconds.back() / all[1].seconds.back());
    overFloor.push_back(all[0].seconds.back() / all[3].seconds.back());
    std::fprintf(stderr, "run %d: plug-in %.3f s, 7zz t %.3f s, libarchive %.3f s, floor %.3f s\n",
                 run + 1, all[0].seconds.back(), all[1].seconds.back(), all[2].seconds.back(),
                 all[3].seconds.back());
  }
  const double peerMedian = Summarise(all[1].seconds).median;
  for (const Contestant& c : all) {
    const Summary s = Summarise(c.seconds);
    const bool isPeer = &c == &all[1];
    Report("analysis", "report: " + c.name + " seconds", "s", s, -1, "max", isPeer ? "" : "7zz t",
           isPeer ? 0 : peerMedian / s.median);
  }
  Report("analysis", "report: plug-in time / 7zz t time", "x", Summarise(overPeer), kReportGoal);
  Report("analysis", "report: plug-in time / floor time", "x", Summarise(overFloor));

  const std::string hostile = work.Join("hostile.zip");
  if (!WriteOverlappingZip(hostile, entries, kernelMiB << 20)) {
    std::fprintf(stderr, "could not write the hostile archive\n");
    return 1;
  }
  std::fprintf(stderr, "hostile archive: %ju bytes, %zu overlapping entries of %ju MiB each\n",
               static_cast<std::uintmax_t>(std::filesystem::file_size(hostile)), entries,
               static_cast<std::uintmax_t>(kernelMiB));
  std::vector<double> hostileSeconds;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    if (!CallPlugin(entry, hostile, QRVSYS_ANALYSIS_TRUNCATED)) {
      return 1;
    }
    hostileSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const nlohmann::json refused = WrittenSummary(hostile);
  if (!refused.is_object() ||
      refused.value("error", "") != std::string("the data of the archive's entries overlap")) {
    std::fprintf(stderr, "the hostile archive was not refused as a bomb\n");
    return 1;
  }
  char bomb[64];
  std::snprintf(bomb, sizeof bomb, "hostile overlap (%.1f GB bomb): plug-in seconds",
                static_cast<double>(entries) * static_cast<double>(kernelMiB << 20) / 1e9);
  Report("analysis", bomb, "s", Summarise(hostileSeconds), kHostileGoalSeconds);
  return 0;
}
