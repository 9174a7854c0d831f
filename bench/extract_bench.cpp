// Unpacking a report archive for the preview, side by side with `unzip -q` and `bsdtar -xf` on the
// same archive: wall time (median of several runs, tools taking turns) and the growth of this
// process's peak resident memory while ExtractArchive runs.
//
//   extract_bench [--size-mib N] [--runs N] [--keep DIR] [--only data|folders]
//
// The archive is one large compressible binary (a memory dump) and a thousand small text logs,
// about 256 MiB unpacked by default. It is written in blocks, so that this process stays small
// before the measured extraction.
//
// Then archives that are almost only folders, each extracted and then removed as the preview's
// release removes its directory: the time of each, and removal against extraction (the removal
// must not take longer). One is a hundred names each over 2,000 folders deep against a budget of
// 1,000 bytes; the other is as many folders, 64 deep, as the extraction makes at most.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DirectoryHeavyArchives.h"
#include "ExtractArchive.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINString.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLogCount = 1000;
constexpr std::size_t kLogSize = 16 * 1024;
constexpr std::size_t kBlock = 1 << 20;
constexpr double kMemoryGoalMiB = 32;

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

// A memory dump's kind of data: runs of small counters, pointers and zero pages, with some noise.
void FillDumpBlock(std::vector<unsigned char>& block, std::mt19937_64& random,
                   std::uint64_t index) {
  auto* words = reinterpret_cast<std::uint64_t*>(block.data());
  const std::size_t count = block.size() / sizeof(std::uint64_t);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t kind = (i / 512 + index) % 8;
    if (kind < 3) {
      words[i] = 0;
    } else if (kind < 6) {
      words[i] = 0x00007f0000000000ull + ((index * count + i) & 0xffff) * 16;
    } else if (kind == 6) {
      words[i] = i & 0xff;
    } else {
      words[i] = random();  // heap contents that do not compress
    }
  }
}

bool WriteReportArchive(const std::string& path, std::uint64_t dumpBytes) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            &archive_write_free);
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_zip_set_compression_deflate(a.get()) != ARCHIVE_OK ||
      archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) {
    return false;
  }
  const auto header = [&](const std::string& name, std::uint64_t size) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    &archive_entry_free);
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    return archive_write_header(a.get(), e.get()) == ARCHIVE_OK;
  };

  std::mt19937_64 random(42);
  std::vector<unsigned char> block(kBlock);
  if (!header("memory.dmp", dumpBytes)) {
    return false;
  }
  for (std::uint64_t done = 0, index = 0; done < dumpBytes; ++index) {
    FillDumpBlock(block, random, index);
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, dumpBytes - done));
    if (archive_write_data(a.get(), block.data(), n) != static_cast<la_ssize_t>(n)) {
      return false;
    }
    done += n;
  }
  for (int i = 0; i < kLogCount; ++i) {
    std::string text;
    for (int line = 0; text.size() < kLogSize; ++line) {
      char buffer[160];
      std::snprintf(buffer, sizeof buffer,
                    "2024-05-%02d 12:%02d:%02d.%03d [thread %4d] module%02d: event %d value=%llu\n",
                    1 + i % 28, line % 60, (line * 7) % 60, (line * 13) % 1000, i % 97, line % 31,
                    line, static_cast<unsigned long long>(random() % 100000));
      text += buffer;
    }
    text.resize(kLogSize);
    char name[64];
    std::snprintf(name, sizeof name, "logs/session%02d/app%04d.log", i / 100, i);
    if (!header(name, text.size()) || archive_write_data(a.get(), text.data(), text.size()) !=
                                          static_cast<la_ssize_t>(text.size())) {
      return false;
    }
  }
  return archive_write_close(a.get()) == ARCHIVE_OK;
}

// Runs a program to its end; false unless it exits 0.
bool RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Runs {
  std::vector<double> seconds;
  std::vector<double> memoryMiB;  // ExtractArchive only: a spawned tool's ru_maxrss counts the
                                  // parent's size before exec, so it says nothing useful here
};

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
  std::uint64_t sizeMiB = 256;
  int runs = 5;
  std::string keep;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size-mib" && i + 1 < argc) {
      sizeMiB = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    }
  }
  ScopedTempDir work;
  if (only == "folders") {
    return MeasureAllFolders(work, runs) ? 0 : 1;
  }
  const std::uint64_t logBytes = static_cast<std::uint64_t>(kLogCount) * kLogSize;
  const std::uint64_t total = sizeMiB << 20;
  const std::uint64_t dumpBytes = total > logBytes ? total - logBytes : kBlock;

  const std::string archive = keep.empty() ? work.Join("report.zip") : keep + "/report.zip";
  std::fprintf(stderr, "writing %llu MiB report archive to %s ...\n",
               static_cast<unsigned long long>(sizeMiB), archive.c_str());
  if (!WriteReportArchive(archive, dumpBytes)) {
    std::fprintf(stderr, "could not write the archive\n");
    return 1;
  }
  std::fprintf(stderr, "archive: %.1f MiB compressed\n",
               static_cast<double>(fs::file_size(archive)) / (1 << 20));

  // A budget above the archive's content, so that only the data decides.
  setenv("QRVSYS_EXTRACT_LIMIT", std::to_string(total * 2).c_str(), 1);
  const std::u16string archiveW = ZINUtf8ToUtf16(archive);

  Runs ours, unzip, bsdtar;
  bool peakPerRun = true;
  int counter = 0;
  const auto freshDir = [&] {
    const std::string dir = work.Join("out" + std::to_string(counter++));
    fs::create_directory(dir);
    return dir;
  };

  for (int run = 0; run < runs; ++run) {
    // Each tool leads in turn, so that none always meets a cooler or warmer cache.
    for (int turn = 0; turn < 3; ++turn) {
      const int tool = (run + turn) % 3;
      const std::string dir = freshDir();
      if (tool == 0) {
        peakPerRun = ResetPeak() && peakPerRun;
        const long before = StatusKiB("VmHWM");
        const auto start = Clock::now();
        const std::int32_t status = ExtractArchive(archiveW.c_str(), ZINUtf8ToUtf16(dir).c_str());
        const double took = SecondsSince(start);
        const long after = StatusKiB("VmHWM");
        if (status != 0) {
          std::fprintf(stderr, "ExtractArchive gave 0x%08x\n", static_cast<unsigned>(status));
          return 1;
        }
        ours.seconds.push_back(took);
        ours.memoryMiB.push_back(static_cast<double>(after - before) / 1024.0);
      } else {
        const auto start = Clock::now();
        const bool ok = tool == 1 ? RunTool({"unzip", "-q", archive, "-d", dir})
                                  : RunTool({"bsdtar", "-xf", archive, "-C", dir});
        const double took = SecondsSince(start);
        if (!ok) {
          std::fprintf(stderr, "%s failed\n", tool == 1 ? "unzip" : "bsdtar");
          return 1;
        }
        (tool == 1 ? unzip : bsdtar).seconds.push_back(took);
      }
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  }

  const Summary oursTime = Summarise(ours.seconds);
  const Summary unzipTime = Summarise(unzip.seconds);
  const Summary bsdtarTime = Summarise(bsdtar.seconds);
  const bool unzipFaster = unzipTime.median <= bsdtarTime.median;
  const double fasterPeer = unzipFaster ? unzipTime.median : bsdtarTime.median;
  const char* fasterName = unzipFaster ? "unzip -q" : "bsdtar -xf";
  // Above 1: ExtractArchive is faster than the faster of the two.
  const double ratio = oursTime.median > 0 ? fasterPeer / oursTime.median : 0;
  const std::string figure = "extract_" + std::to_string(sizeMiB) + "MiB_seconds";
  Report("extract", figure, "s", oursTime, fasterPeer, "max", fasterName, ratio);
  Report("extract", figure + "_unzip", "s", unzipTime);
  Report("extract", figure + "_bsdtar", "s", bsdtarTime);
  const Summary memory = Summarise(ours.memoryMiB);
  Report("extract", "extract_peak_rss_growth_MiB", "MiB", memory, kMemoryGoalMiB, "max");

  std::fprintf(stderr,
               "ExtractArchive %.3f s, unzip %.3f s, bsdtar %.3f s (medians of %d): %.2fx the "
               "faster (%s) -> %s\n",
               oursTime.median, unzipTime.median, bsdtarTime.median, runs, ratio, fasterName,
               ratio >= 1 ? "goal met" : "goal MISSED");
  std::fprintf(stderr, "peak memory growth %.1f MiB (max %.1f, goal < %.0f)%s -> %s\n",
               memory.median, memory.max, kMemoryGoalMiB,
               peakPerRun ? "" : " [peak not resettable: runs after the first show less]",
               memory.max < kMemoryGoalMiB ? "goal met" : "goal MISSED");
  if (only == "data") {
    return 0;
  }
  fs::remove(archive);
  return MeasureAllFolders(work, runs) ? 0 : 1;
}
