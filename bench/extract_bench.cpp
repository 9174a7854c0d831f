// SPDX-License-Identifier: MIT
// Unpacking a report archive for the preview, side by side with `bsdtar -xf` and `unzip -q` on
// the same archive, and with the candidate designs of bench/ExtractCandidates.h: wall time (median
// of several runs, contestants taking turns) and the growth of this process's peak resident
// memory while each in-process contestant runs.
//
//   extract_bench [--dump-mib N] [--logs N] [--small-files N] [--runs N]
//                 [--only data|dump|small|folders] [--candidates | --handovers] [--keep DIR]
//   extract_bench --write-archives DIR [--dump-mib N] [--logs N] [--small-files N]
//
// --write-archives only writes the two archives, DIR/dump.zip and DIR/small.zip, for
// extract_win_bench to unpack under Wine.
//
// Two archives: "dump", one large compressible binary (a memory dump, 1 GiB by default) and a
// thousand 16 KiB text logs; "small", 20,000 text files of 1-8 KiB in 100 folders. Both are
// written in blocks, so that this process stays small before the measured extractions. Without
// --candidates the product, the two peers and the floor run: ISA-L's inflate (and CRC-32) of
// every entry on one core, nothing written. The dump's goal is held run by run: the product's
// time over the floor's in each run, not only their medians. With --candidates, every candidate
// as well (among them the ways of handing the output blocks between the inflating and the
// writing thread), plus the other inflaters alone and `cat` of the unpacked dump to a new file;
// with --handovers, only those ways of handing the blocks over.
//
// The machine's other work moves these figures: pin the benchmark to a few quiet cores
// (tools/bench.py --cpus, or taskset), and read the load it ran under in BENCHMARKS.md.
//
// Then archives that are almost only folders, each extracted and then removed as the preview's
// release removes its directory: the time of each, and removal against extraction (the removal
// must not take longer). One is a hundred names each over 2,000 folders deep against a budget of
// 1,000 bytes; the other is as many folders, 64 deep, as the extraction makes at most.
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchArchives.h"
#include "BenchSupport.h"
#include "DirectoryHeavyArchives.h"
#include "ExtractArchive.h"
#include "ExtractCandidates.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINString.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMemoryGoalMiB = 32;
constexpr double kDumpGoal = 0.45;  // of bsdtar's time
constexpr double kSmallGoal = 0.2;  // of bsdtar's time
// Of ISA-L's inflate alone on the same archive, in every run: the dump is one deflate stream, so
// its inflate on one core is the floor, and the writing must hide under it.
constexpr double kFloorGoal = 1.10;

long StatusKiB(const char* field) {
  long kib = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
        kib = std::strtol(line + n + 1, nullptr, 10);
        break;
      }
    }
    std::fclose(f);
  }
  return kib;
}

// Lowers the peak to the current size ("5" to clear_refs), so that each run has its own peak.
bool ResetPeak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return ok;
}

// Where the first contestants stand: the product, the peer the goals are measured against, and
// the floor.
constexpr std::size_t kFloor = 3;

// A contestant: unpacks `archive` into the existing folder `dir`.
struct Contestant {
  std::string name;
  std::function<bool(const std::string& archive, const std::string& dir)> run;
  bool inProcess = true;  // its memory is ours to measure
  std::vector<double> seconds;
  std::vector<double> memoryMiB;
};

// The ways of handing the output blocks between the inflating and the writing thread, each with
// the writing and without it (the cache's part alone).
void AddHandovers(std::vector<Contestant>& all) {
  for (bool discard : {true, false}) {
    for (auto [name, kind] : {std::pair{"ring", HandoverKind::kRing},
                              std::pair{"cooled ring", HandoverKind::kCooledRing},
                              std::pair{"evicted, CLFLUSHOPT", HandoverKind::kEvicted},
                              std::pair{"evicted, CLFLUSH", HandoverKind::kEvictedClflush},
                              std::pair{"non-temporal stores", HandoverKind::kNonTemporal}}) {
      all.push_back({std::string("handover: ") + name + (discard ? " (nothing written)" : ""),
                     [kind = kind, discard](const std::string& archive, const std::string& dir) {
                       return ExtractHandedOver(archive, dir, kind, discard);
                     }});
    }
  }
}

// --handovers: of the candidates, only the ways of handing the output blocks over.
bool handoversOnly = false;

std::vector<Contestant> Contestants(bool candidates, bool dumpArchive, std::string* dumpCopy) {
  std::vector<Contestant> all;
  all.push_back({"ExtractArchive", [](const std::string& archive, const std::string& dir) {
                   return ExtractArchive(ZINUtf8ToUtf16(archive).c_str(),
                                         ZINUtf8ToUtf16(dir).c_str()) == 0;
                 }});
  all.push_back({"bsdtar -xf",
                 [](const std::string& archive, const std::string& dir) {
                   return RunTool({"bsdtar", "-xf", archive, "-C", dir});
                 },
                 false});
  all.push_back({"unzip -q",
                 [](const std::string& archive, const std::string& dir) {
                   return RunTool({"unzip", "-q", archive, "-d", dir});
                 },
                 false});
  all.push_back(
      {"floor: inflate only, ISA-L (+ CRC)", [](const std::string& archive, const std::string&) {
         return InflateOnly(archive, Inflater::kIsal, Checksum::kIsal);
       }});
  if (!candidates) {
    return all;
  }
  if (handoversOnly) {
    AddHandovers(all);
    return all;
  }
  for (int workers : {1, 2, 4, 8}) {
    all.push_back({"libarchive x" + std::to_string(workers),
                   [workers](const std::string& archive, const std::string& dir) {
                     return ExtractWithLibarchiveWorkers(archive, dir, workers);
                   }});
  }
  const auto raw = [&](const std::string& name, RawOptions options) {
    all.push_back({name, [options](const std::string& archive, const std::string& dir) {
                     return ExtractRaw(archive, dir, options);
                   }});
  };
  raw("raw zlib+zlib-crc x1", {Inflater::kZlib, Checksum::kZlib, 1});
  raw("raw isal+zlib-crc x1", {Inflater::kIsal, Checksum::kZlib, 1});
  raw("raw isal+isal-crc x1", {Inflater::kIsal, Checksum::kIsal, 1});
  raw("raw isal+crc-in-inflate x1", {Inflater::kIsal, Checksum::kInInflate, 1});
  raw("raw libdeflate+libdeflate-crc x1", {Inflater::kLibdeflate, Checksum::kLibdeflate, 1});
  raw("raw isal+isal-crc x1 overlap", {Inflater::kIsal, Checksum::kIsal, 1, 4u << 20});
  for (int workers : {2, 4, 8}) {
    raw("raw isal+isal-crc x" + std::to_string(workers),
        {Inflater::kIsal, Checksum::kIsal, workers});
    raw("raw isal+isal-crc x" + std::to_string(workers) + " overlap",
        {Inflater::kIsal, Checksum::kIsal, workers, 4u << 20});
  }
  raw("raw libdeflate+libdeflate-crc x8", {Inflater::kLibdeflate, Checksum::kLibdeflate, 8});
  AddHandovers(all);
  for (auto [name, inflater, checksum] :
       {std::tuple{"inflate only: zlib+zlib-crc", Inflater::kZlib, Checksum::kZlib},
        std::tuple{"inflate only: libdeflate+libdeflate-crc", Inflater::kLibdeflate,
                   Checksum::kLibdeflate}}) {
    all.push_back({name, [inflater, checksum](const std::string& archive, const std::string&) {
                     return InflateOnly(archive, inflater, checksum);
                   }});
  }
  if (dumpArchive) {
    all.push_back({"cat of the unpacked dump",
                   [dumpCopy](const std::string&, const std::string& dir) {
                     return RunTool({"cat", *dumpCopy}, dir + "/memory.dmp");
                   },
                   false});
  }
  return all;
}

void Measure(const std::string& label, const std::string& archive, int runs, bool candidates,
             ScopedTempDir& work) {
  int counter = 0;
  const auto freshDir = [&] {
    const std::string dir = work.Join("out" + std::to_string(counter++));
    fs::create_directory(dir);
    return dir;
  };
  // The floor of writing: the unpacked dump copied by cat from the page cache to a new file.
  std::string dumpCopy;
  const bool dumpArchive = label == "dump";
  if (candidates && dumpArchive) {
    const std::string dir = work.Join("unpacked");
    fs::create_directory(dir);
    if (!RunTool({"bsdtar", "-xf", archive, "-C", dir})) {
      std::fprintf(stderr, "bsdtar failed\n");
      std::exit(1);
    }
    dumpCopy = dir + "/memory.dmp";
  }
  std::vector<Contestant> all = Contestants(candidates, dumpArchive, &dumpCopy);
  for (int run = 0; run < runs; ++run) {
    // Each contestant leads in turn, so that none always meets a cooler or warmer cache.
    for (std::size_t turn = 0; turn < all.size(); ++turn) {
      Contestant& c = all[(static_cast<std::size_t>(run) + turn) % all.size()];
      const std::string dir = freshDir();
      ResetPeak();
      const long before = StatusKiB("VmHWM");
      const auto start = Clock::now();
      const bool ok = c.run(archive, dir);
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      const long after = StatusKiB("VmHWM");
      if (!ok) {
        std::fprintf(stderr, "%s failed on the %s archive\n", c.name.c_str(), label.c_str());
        std::exit(1);
      }
      c.seconds.push_back(took);
      if (c.inProcess) {
        c.memoryMiB.push_back(static_cast<double>(after - before) / 1024.0);
      }
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  }
  const double bsdtar = Summarise(all[1].seconds).median;
  const double goal = dumpArchive ? kDumpGoal : kSmallGoal;
  for (const Contestant& c : all) {
    const Summary time = Summarise(c.seconds);
    const bool product = &c == &all[0];
    const bool peer = &c == &all[1];
    // As everywhere in BENCHMARKS.md, the ratio is the peer's time over ours: above 1, faster.
    Report("extract", label + ": " + c.name + " seconds", "s", time, -1, "max",
           peer ? "" : "bsdtar -xf", time.median > 0 ? bsdtar / time.median : 0);
    if (product) {
      // The goal's own terms: our time as a share of bsdtar's, run by run.
      std::vector<double> share;
      for (std::size_t run = 0; run < c.seconds.size(); ++run) {
        share.push_back(c.seconds[run] / all[1].seconds[run]);
      }
      Report("extract", label + ": ExtractArchive time / bsdtar time", "x", Summarise(share), goal,
             "max");
      // The floor's terms: every run, not only the median, within the goal.
      std::vector<double> overFloor;
      for (std::size_t run = 0; run < c.seconds.size(); ++run) {
        overFloor.push_back(c.seconds[run] / all[kFloor].seconds[run]);
      }
      Report("extract", label + ": ExtractArchive time / inflate-alone time, every run", "x",
             Summarise(overFloor), dumpArchive ? kFloorGoal : -1, "max");
      std::fprintf(stderr, "%-6s run by run, x bsdtar:", label.c_str());
      for (double x : share) {
        std::fprintf(stderr, " %.3f", x);
      }
      std::fprintf(stderr, "\n%-6s run by run, x inflate alone:", label.c_str());
      for (double x : overFloor) {
        std::fprintf(stderr, " %.3f", x);
      }
      std::fprintf(stderr, "\n");
    }
    if (c.inProcess && (product || candidates)) {
      Report("extract", label + ": " + c.name + " peak RSS growth", "MiB", Summarise(c.memoryMiB),
             product ? kMemoryGoalMiB : -1, "max");
    }
    // Over the floor, run by run: the handover candidates' own measure.
    std::vector<double> overFloor;
    for (std::size_t run = 0; run < c.seconds.size(); ++run) {
      overFloor.push_back(c.seconds[run] / all[kFloor].seconds[run]);
    }
    if (c.name.rfind("handover: ", 0) == 0) {
      Report("extract", label + ": " + c.name + " time / inflate-alone time", "x",
             Summarise(overFloor));
    }
    std::fprintf(stderr,
                 "%-6s %-48s %8.3f s  %5.2fx bsdtar's time  %5.2fx (max %5.2fx) inflate alone"
                 "  peak +%.1f MiB\n",
                 label.c_str(), c.name.c_str(), time.median, bsdtar > 0 ? time.median / bsdtar : 0,
                 Summarise(overFloor).median, Summarise(overFloor).max,
                 c.memoryMiB.empty() ? 0.0 : Summarise(c.memoryMiB).max);
  }
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Removes `dir` and everything below it as the preview's release does.
bool RemoveAsThePreviewDoes(const std::string& dir) {
  QRVSysPath path;
  return path.Set(ZINUnicodeString(dir.c_str())) >= 0 && path.Remove(1) >= 0;
}

// A directory-heavy archive: extracted `runs` times into a fresh directory, which is then
// removed; both timed. The extraction's status is reported, not required: these archives may be
// refused.
bool MeasureFolders(const ScopedTempDir& work, const std::string& name, const ZipBuilder& zip,
                    const char* limit, int runs) {
  const std::string archive = work.Join(name + ".zip");
  if (!zip.WriteTo(archive)) {
    std::fprintf(stderr, "could not write %s\n", archive.c_str());
    return false;
  }
  if (limit != nullptr) {
    setenv("QRVSYS_EXTRACT_LIMIT", limit, 1);
  } else {
    unsetenv("QRVSYS_EXTRACT_LIMIT");
  }
  std::vector<double> extraction;
  std::vector<double> removal;
  std::vector<double> ratio;
  std::int32_t status = 0;
  std::uintmax_t made = 0;
  for (int run = 0; run < runs; ++run) {
    const std::string dir = work.Join(name + std::to_string(run));
    fs::create_directory(dir);
    auto start = Clock::now();
    status = ExtractArchive(ZINUtf8ToUtf16(archive).c_str(), ZINUtf8ToUtf16(dir).c_str());
    extraction.push_back(SecondsSince(start));
    if (run == 0) {
      std::error_code ignored;
      made = 0;
      for (auto it = fs::recursive_directory_iterator(dir, ignored);
           it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        ++made;
      }
    }
    start = Clock::now();
    if (!RemoveAsThePreviewDoes(dir)) {
      std::fprintf(stderr, "could not remove %s\n", dir.c_str());
      return false;
    }
    removal.push_back(SecondsSince(start));
    ratio.push_back(extraction.back() > 0 ? removal.back() / extraction.back() : 0);
  }
  const Summary extracted = Summarise(extraction);
  const Summary removed = Summarise(removal);
  Report("extract", name + "_extract_seconds", "s", extracted);
  Report("extract", name + "_remove_seconds", "s", removed);
  // At most 1: the release never takes longer than the extraction did. When nothing was made,
  // both are the cost of one empty folder and their ratio says nothing.
  if (made > 0) {
    Report("extract", name + "_remove_vs_extract", "x", Summarise(ratio), 1.0, "max");
  }
  // Removing folders costs what the file system makes it cost: on ext4 mounted with "discard",
  // every folder removed waits for its block to be discarded.
  struct statfs fsInfo {};
  const long fsType = ::statfs(work.path().c_str(), &fsInfo) == 0 ? fsInfo.f_type : 0;
  std::fprintf(stderr,
               "%s: %.1f KiB archive, status 0x%08x, %ju entries made; extraction %.4f s, "
               "removal %.4f s (medians of %d; file system 0x%lx)\n",
               name.c_str(), static_cast<double>(fs::file_size(archive)) / 1024,
               static_cast<unsigned>(status), made, extracted.median, removed.median, runs,
               static_cast<unsigned long>(fsType));
  return true;
}

// As many folders as the extraction makes at most: chains 64 deep, one file at the end of each,
// until the entry bound (counting every folder the names imply) is passed.
ZipBuilder MostFoldersAllowed() {
  ZipBuilder zip;
  constexpr int kDepth = 64;
  constexpr int kEntryBound = 100000;
  for (int i = 0; i * kDepth <= kEntryBound; ++i) {
    zip.File(NestedName("e" + std::to_string(i), kDepth), "x");
  }
  return zip;
}

bool MeasureAllFolders(const ScopedTempDir& work, int runs) {
  return MeasureFolders(work, "deep_flood_100x2047", DeepFlood(100, true), "1000", runs) &&
         MeasureFolders(work, "folders_64_deep_100000", MostFoldersAllowed(), nullptr, runs);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t dumpMiB = 1024;
  int logs = 1000;
  int smallFiles = 20000;
  int runs = 10;
  bool candidates = false;
  std::string only;
  std::string keep;
  std::string archivesOnly;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump-mib" && i + 1 < argc) {
      dumpMiB = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--logs" && i + 1 < argc) {
      logs = std::atoi(argv[++i]);
    } else if (arg == "--small-files" && i + 1 < argc) {
      smallFiles = std::atoi(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--candidates") {
      candidates = true;
    } else if (arg == "--handovers") {
      candidates = true;
      handoversOnly = true;
    } else if (arg == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (arg == "--write-archives" && i + 1 < argc) {
      archivesOnly = argv[++i];
    }
  }
  if (!archivesOnly.empty()) {
    const bool written = WriteDumpArchive(archivesOnly + "/dump.zip", dumpMiB << 20, logs) &&
                         WriteSmallArchive(archivesOnly + "/small.zip", smallFiles);
    if (!written) {
      std::fprintf(stderr, "could not write the archives into %s\n", archivesOnly.c_str());
    }
    return written ? 0 : 1;
  }
  ScopedTempDir work;
  const std::string folder = keep.empty() ? work.path() : keep;
  // A budget above the archives' content, so that only the data decides.
  setenv("QRVSYS_EXTRACT_LIMIT", std::to_string((dumpMiB << 21) + (8ull << 30)).c_str(), 1);

  const bool data = only.empty() || only == "data";  // both archives of files
  if (data || only == "dump") {
    const std::string archive = folder + "/dump.zip";
    std::fprintf(stderr, "writing the dump archive (%llu MiB dump, %d logs) ...\n",
                 static_cast<unsigned long long>(dumpMiB), logs);
    if (!WriteDumpArchive(archive, dumpMiB << 20, logs)) {
      std::fprintf(stderr, "could not write the archive\n");
      return 1;
    }
    Measure("dump", archive, runs, candidates, work);
    fs::remove(archive);
    if (candidates) {
      // Each checksum alone over 256 MiB of dump-like bytes in memory, as seconds per GiB.
      std::vector<unsigned char> bytes(256u << 20);
      std::mt19937_64 random(42);
      std::vector<unsigned char> block(kDumpBlock);
      for (std::size_t at = 0; at < bytes.size(); at += kDumpBlock) {
        FillDumpBlock(block, random, at / kDumpBlock);
        std::memcpy(bytes.data() + at, block.data(), kDumpBlock);
      }
      for (auto [name, checksum] :
           {std::pair{"zlib", Checksum::kZlib}, std::pair{"isal", Checksum::kIsal},
            std::pair{"libdeflate", Checksum::kLibdeflate}}) {
        std::vector<double> perGiB;
        for (int run = 0; run < runs; ++run) {
          perGiB.push_back(ChecksumSeconds(checksum, bytes.data(), bytes.size()) * 4);
        }
        Report("extract", std::string("CRC-32 alone, ") + name + ", seconds per GiB", "s",
               Summarise(perGiB));
        std::fprintf(stderr, "CRC-32 %-10s %.3f s per GiB\n", name, Summarise(perGiB).median);
      }
    }
  }
  if (data || only == "small") {
    const std::string archive = folder + "/small.zip";
    std::fprintf(stderr, "writing the small-files archive (%d files) ...\n", smallFiles);
    if (!WriteSmallArchive(archive, smallFiles)) {
      std::fprintf(stderr, "could not write the archive\n");
      return 1;
    }
    Measure("small", archive, runs, candidates, work);
    fs::remove(archive);
  }
  if (only.empty() || only == "folders") {
    return MeasureAllFolders(work, std::min(runs, 5)) ? 0 : 1;
  }
  return 0;
}
