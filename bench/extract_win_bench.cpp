// SPDX-License-Identifier: MIT
// Unpacking under Windows (Wine on the build machine): each archive given unpacked by the archive
// service's two readers in turn, its own (ISA-L, workers) and libarchive's (as the Windows build
// read every archive before it had its own; QRVSYS_EXTRACT_LIBARCHIVE=1), and the own reader with
// fewer workers (QRVSYS_EXTRACT_WORKERS, --workers: 1 by default), beside the floor: ISA-L's
// inflate and CRC-32 of every entry on one core, from memory, nothing written. Contestants take
// turns, each leading in turn; figures: the seconds of each, and the own reader's time over
// libarchive's and over the floor's, run by run.
//
//   extract_win_bench [--runs N] [--work DIR] [--workers N] ARCHIVE...
//
// The archives are unpacked into a folder below DIR (the temporary folder by default); a folder
// in memory (Wine: Z:\dev\shm) leaves the shared disk's own delays out.
// The archives are extract_bench's ("extract_bench --write-archives DIR" writes them); pin Wine to
// a few cores (taskset -c LIST wine64 ...), since the machine's other work moves these figures.
#include <windows.h>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ExtractArchive.h"
#include "ZINFramework/ZINString.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::uint32_t U16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
  return U16(p) | U16(p + 2) << 16;
}
std::uint64_t U64(const unsigned char* p) {
  return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

// One deflated entry's data in the archive's bytes, as its central record and local header say.
struct Deflated {
  std::uint64_t data = 0, compressed = 0, size = 0;
  std::uint32_t crc = 0;
};

// Enough of the central directory for the archives extract_bench writes (ZIP64 included).
bool DeflatedEntries(const std::vector<unsigned char>& z, std::vector<Deflated>& entries) {
  if (z.size() < 22) {
    return false;
  }
  std::size_t end = z.size() - 22;
  while (U32(&z[end]) != 0x06054b50) {
    if (end-- == 0) {
      return false;
    }
  }
  std::uint64_t count = U16(&z[end + 10]), at = U32(&z[end + 16]);
  if (end >= 20 && U32(&z[end - 20]) == 0x07064b50) {
    const std::uint64_t zip64 = U64(&z[end - 20 + 8]);
    count = U64(&z[zip64 + 32]);
    at = U64(&z[zip64 + 48]);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* p = &z[at];
    if (U32(p) != 0x02014b50) {
      return false;
    }
    Deflated e;
    e.crc = U32(p + 16);
    e.compressed = U32(p + 20);
    e.size = U32(p + 24);
    std::uint64_t local = U32(p + 42);
    const std::size_t name = U16(p + 28), extra = U16(p + 30), comment = U16(p + 32);
    for (std::size_t x = 46 + name; x + 4 <= 46 + name + extra;) {
      const std::size_t id = U16(p + x), length = U16(p + x + 2);
      std::size_t v = x + 4;
      if (id == 1) {
        for (std::uint64_t* field : {&e.size, &e.compressed, &local}) {
          if (*field == 0xFFFFFFFFu) {
            *field = U64(p + v);
            v += 8;
          }
        }
      }
      x += 4 + length;
    }
    e.data = local + 30 + U16(&z[local + 26]) + U16(&z[local + 28]);
    if (U16(p + 10) == 8) {
      entries.push_back(e);
    }
    at += 46 + name + extra + comment;
  }
  return true;
}

// The floor: every deflated entry inflated by ISA-L into a 512 KiB block, its CRC-32 taken.
bool InflateAlone(const std::vector<unsigned char>& z, const std::vector<Deflated>& entries) {
  std::vector<unsigned char> out(512u << 10);
  for (const Deflated& e : entries) {
    inflate_state state;
    isal_inflate_init(&state);
    state.next_in = const_cast<unsigned char*>(&z[e.data]);
    state.avail_in = 0;
    std::uint64_t left = e.compressed, produced = 0;
    std::uint32_t crc = 0;
    for (;;) {
      if (state.avail_in == 0 && left > 0) {
        state.avail_in = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 256u << 10));
        left -= state.avail_in;
      }
      state.next_out = out.data();
      state.avail_out = static_cast<std::uint32_t>(out.size());
      if (isal_inflate(&state) != ISAL_DECOMP_OK) {
        return false;
      }
      const std::size_t got = out.size() - state.avail_out;
      crc = crc32_gzip_refl(crc, out.data(), got);
      produced += got;
      if (state.block_state == ISAL_BLOCK_FINISH) {
        break;
      }
      if (got == 0 && state.avail_in == 0 && left == 0) {
        return false;
      }
    }
    if (produced != e.size || crc != e.crc) {
      return false;
    }
  }
  return true;
}

struct Contestant {
  std::string name;
  std::function<bool(const std::string& archive, const std::string& dir)> run;
  std::vector<double> seconds;
};

// One unpacking by the archive service: libarchive's reading, or the own reader with its workers
// (0: as many as it takes by itself).
bool Unpack(const std::string& archive, const std::string& dir, bool libarchive, int workers) {
  _putenv_s("QRVSYS_EXTRACT_LIBARCHIVE", libarchive ? "1" : "");
  _putenv_s("QRVSYS_EXTRACT_WORKERS", workers > 0 ? std::to_string(workers).c_str() : "");
  return ExtractArchive(ZINUtf8ToUtf16(archive).c_str(), ZINUtf8ToUtf16(dir).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  int fewWorkers = 1;
  fs::path work = fs::temp_directory_path() / "qrvsys-extract-win-bench";
  std::vector<std::string> archives;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--workers" && i + 1 < argc) {
      fewWorkers = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--work" && i + 1 < argc) {
      work = fs::path(argv[++i]) / "qrvsys-extract-win-bench";
    } else {
      archives.push_back(arg);
    }
  }
  // A budget above any archive's content, so that only the data decides.
  _putenv_s("QRVSYS_EXTRACT_LIMIT", "34359738368");
  for (const std::string& archive : archives) {
    std::ifstream in(archive, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    std::vector<Deflated> entries;
    if (!DeflatedEntries(bytes, entries)) {
      std::fprintf(stderr, "cannot read the directory of %s\n", archive.c_str());
      return 1;
    }
    const std::string label = fs::path(archive).stem().string();
    std::vector<Contestant> all;
    all.push_back({"own reader", [](const std::string& a, const std::string& d) {
                     return Unpack(a, d, false, 0);
                   }});
    all.push_back({"libarchive", [](const std::string& a, const std::string& d) {
                     return Unpack(a, d, true, 0);
                   }});
    all.push_back({"own reader, " + std::to_string(fewWorkers) + " worker(s)",
                   [&](const std::string& a, const std::string& d) {
                     return Unpack(a, d, false, fewWorkers);
                   }});
    all.push_back(
        {"floor: inflate only, ISA-L (+ CRC)",
         [&](const std::string&, const std::string&) { return InflateAlone(bytes, entries); }});
    for (int run = 0; run < runs; ++run) {
      for (std::size_t turn = 0; turn < all.size(); ++turn) {
        Contestant& c = all[(static_cast<std::size_t>(run) + turn) % all.size()];
        std::error_code ignored;
        fs::remove_all(work, ignored);
        fs::create_directories(work);
        const auto start = Clock::now();
        const bool ok = c.run(archive, work.string());
        c.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok) {
          std::fprintf(stderr, "%s failed on %s\n", c.name.c_str(), archive.c_str());
          return 1;
        }
      }
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    std::vector<double> overLibarchive, overFloor;
    for (int run = 0; run < runs; ++run) {
      overLibarchive.push_back(all[0].seconds[run] / all[1].seconds[run]);
      overFloor.push_back(all[0].seconds[run] / all[3].seconds[run]);
    }
    for (const Contestant& c : all) {
      Report("extract_win", label + ": " + c.name + " seconds", "s", Summarise(c.seconds));
    }
    Report("extract_win", label + ": own reader time / libarchive time", "x",
           Summarise(overLibarchive));
    Report("extract_win", label + ": own reader time / inflate-alone time", "x",
           Summarise(overFloor));
    for (const Contestant& c : all) {
      std::fprintf(stderr, "%-8s %-36s %8.3f s (min %.3f, max %.3f)\n", label.c_str(),
                   c.name.c_str(), Summarise(c.seconds).median, Summarise(c.seconds).min,
                   Summarise(c.seconds).max);
    }
    std::fprintf(stderr, "%-8s own reader / libarchive, run by run:", label.c_str());
    for (double x : overLibarchive) {
      std::fprintf(stderr, " %.3f", x);
    }
    std::fprintf(stderr, "\n%-8s own reader / inflate alone, run by run:", label.c_str());
    for (double x : overFloor) {
      std::fprintf(stderr, " %.3f", x);
    }
    std::fprintf(stderr, "\n");
  }
  return 0;
}
