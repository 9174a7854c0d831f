// SPDX-License-Identifier: MIT
// The summary read with the archive service's fast reader (ISA-L) and with libarchive alone gives
// the same text, byte for byte, on the hostile corpus and on archives made to differ where the
// two readers could: local headers that disagree, wrong checksums and sizes, data before the
// archive, ZIP64 records, links and folders. Ordinary reports are read by the fast reader.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveSummary.h"
#include "EntryNameCases.h"
#include "HostileArchives.h"
#include "ScopedLocale.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/ZINString.h"
#include "ZipBuilder.h"

namespace {

std::string Summary(const std::string& archive, bool fastData, SummaryCounts* counts = nullptr) {
  SummaryOptions options;
  options.fastData = fastData;
  Json summary = Json::object();
  SummariseEntries(ArchiveName{ZINUtf8ToUtf16(archive), archive}, summary, options, counts);
  return Serialise(summary);
}

void Put(std::string& z, std::size_t at, int bytes, std::uint64_t value) {
  for (int i = 0; i < bytes; ++i) {
    z[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}
std::uint64_t Get(const std::string& z, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(z[at + static_cast<std::size_t>(i)]);
  }
  return value;
}
void Append(std::string& z, int bytes, std::uint64_t value) {
  z.append(static_cast<std::size_t>(bytes), '\0');
  Put(z, z.size() - static_cast<std::size_t>(bytes), bytes, value);
}

// Where the local header and the central record of `name` start; npos when missing.
std::pair<std::size_t, std::size_t> HeadersOf(const std::string& z, const std::string& name) {
  std::size_t local = std::string::npos, central = std::string::npos;
  for (std::size_t at = z.find("PK\3\4"); at != std::string::npos; at = z.find("PK\3\4", at + 4)) {
    if (Get(z, at + 26, 2) == name.size() && z.compare(at + 30, name.size(), name) == 0) {
      local = at;
      break;
    }
  }
  for (std::size_t at = z.find("PK\1\2"); at != std::string::npos; at = z.find("PK\1\2", at + 4)) {
    if (Get(z, at + 28, 2) == name.size() && z.compare(at + 46, name.size(), name) == 0) {
      central = at;
      break;
    }
  }
  return {local, central};
}

// Rewrites a field of `name`'s local header (`localAt` from its start; none when npos) and of its
// central record (`centralAt`) to `value`.
std::function<bool(std::string&)> SetField(const std::string& name, std::size_t localAt,
                                           std::size_t centralAt, int bytes,
                                           std::function<std::uint64_t(std::uint64_t)> value) {
  return [=](std::string& z) {
    const auto [local, central] = HeadersOf(z, name);
    if (local == std::string::npos || central == std::string::npos) {
      return false;
    }
    if (localAt != std::string::npos) {
      Put(z, local + localAt, bytes, value(Get(z, local + localAt, bytes)));
    }
    if (centralAt != std::string::npos) {
      Put(z, central + centralAt, bytes, value(Get(z, central + centralAt, bytes)));
    }
    return true;
  };
}

constexpr std::size_t kNone = std::string::npos;
constexpr std::size_t kLocalCrc = 14, kLocalCompressed = 18, kLocalSize = 22;
constexpr std::size_t kCentralCrc = 16, kCentralCompressed = 20, kCentralSize = 24;

std::string Deflated(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An archive in ZIP64 form throughout, as writers make one past 4 GiB: every size and offset in a
// ZIP64 field, a ZIP64 end record and its locator.
bool WriteZip64Archive(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  std::string z, directory;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [name, content] = files[i];
    const bool deflate = i % 2 == 0;
    const std::string data = deflate ? Deflated(content) : content;
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const std::uint64_t offset = z.size();
    Append(z, 4, 0x04034b50);
    Append(z, 2, 45);
    Append(z, 2, 0);
    Append(z, 2, deflate ? 8 : 0);
    Append(z, 4, 0x00210000);  // 1980-01-01
    Append(z, 4, crc);
    Append(z, 4, 0xFFFFFFFF);
    Append(z, 4, 0xFFFFFFFF);
    Append(z, 2, name.size());
    Append(z, 2, 20);
    z += name;
    Append(z, 2, 1);
    Append(z, 2, 16);
    Append(z, 8, content.size());
    Append(z, 8, data.size());
    z += data;
    Append(directory, 4, 0x02014b50);
    Append(directory, 2, 0x031E);  // Unix
    Append(directory, 2, 45);
    Append(directory, 2, 0);
    Append(directory, 2, deflate ? 8 : 0);
    Append(directory, 4, 0x00210000);
    Append(directory, 4, crc);
    Append(directory, 4, 0xFFFFFFFF);
    Append(directory, 4, 0xFFFFFFFF);
    Append(directory, 2, name.size());
    Append(directory, 2, 28);
    Append(directory, 2, 0);
    Append(directory, 2, 0);
    Append(directory, 2, 0);
    Append(directory, 4, 0100644u << 16);
    Append(directory, 4, 0xFFFFFFFF);
    directory += name;
    Append(directory, 2, 1);
    Append(directory, 2, 24);
    Append(directory, 8, content.size());
    Append(directory, 8, data.size());
    Append(directory, 8, offset);
  }
  const std::uint64_t directoryStart = z.size();
  z += directory;
  const std::uint64_t zip64End = z.size();
  Append(z, 4, 0x06064b50);
  Append(z, 8, 44);
  Append(z, 2, 0x031E);
  Append(z, 2, 45);
  Append(z, 4, 0);
  Append(z, 4, 0);
  Append(z, 8, files.size());
  Append(z, 8, files.size());
  Append(z, 8, directory.size());
  Append(z, 8, directoryStart);
  Append(z, 4, 0x07064b50);
  Append(z, 4, 0);
  Append(z, 8, zip64End);
  Append(z, 4, 1);
  Append(z, 4, 0x06054b50);
  Append(z, 2, 0);
  Append(z, 2, 0);
  Append(z, 2, 0xFFFF);
  Append(z, 2, 0xFFFF);
  Append(z, 4, 0xFFFFFFFF);
  Append(z, 4, 0xFFFFFFFF);
  Append(z, 2, 0);
  return WriteFile(path, z);
}

std::string LogText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "12:00:0" + std::to_string(i % 10) + " session " + std::to_string(i) + ": ok\n";
  }
  return text;
}

ZipBuilder OrdinaryReport() {
  std::string dump(300000, '\0');
  for (std::size_t i = 0; i < dump.size(); ++i) {
    dump[i] = static_cast<char>((i * 7919) >> 5);
  }
  return ZipBuilder()
      .Directory("crash/")
      .File("crash/minidump.dmp", dump, false)
      .File("crash/memory.dmp", dump)
      .File("logs/j\xC3\xBCrgen.log", LogText(400))
      .File("empty.txt", "")
      .Symlink("logs/latest", "j\xC3\xBCrgen.log")
      .File("logs/last.log", LogText(20));
}

struct ReaderCase {
  const char* name;
  std::function<bool(const std::string& archive)> make;
};

std::function<bool(const std::string&)> Made(std::function<ZipBuilder()> builder,
                                             std::function<bool(std::string&)> patch = nullptr) {
  return [=](const std::string& archive) {
    if (!builder().WriteTo(archive)) {
      return false;
    }
    if (!patch) {
      return true;
    }
    std::string bytes = ReadFile(archive);
    return patch(bytes) && WriteFile(archive, bytes);
  };
}

std::vector<ReaderCase> ReaderCases() {
  std::vector<ReaderCase> cases = {
      {"ordinary_report", Made(OrdinaryReport)},
      {"wrong_crc_in_both_headers",
       Made(OrdinaryReport, SetField("logs/last.log", kLocalCrc, kCentralCrc, 4,
                                     [](std::uint64_t v) { return v ^ 1; }))},
      {"wrong_crc_stored",
       Made(OrdinaryReport, SetField("crash/minidump.dmp", kLocalCrc, kCentralCrc, 4,
                                     [](std::uint64_t v) { return v ^ 0x80000000u; }))},
      {"size_one_more",
       Made(OrdinaryReport, SetField("logs/last.log", kLocalSize, kCentralSize, 4,
                                     [](std::uint64_t v) { return v + 1; }))},
      {"size_one_less",
       Made(OrdinaryReport, SetField("crash/memory.dmp", kLocalSize, kCentralSize, 4,
                                     [](std::uint64_t v) { return v - 1; }))},
      {"stored_size_one_less",
       Made(OrdinaryReport, SetField("crash/minidump.dmp", kLocalSize, kCentralSize, 4,
                                     [](std::uint64_t v) { return v - 1; }))},
      {"local_crc_disagrees",
       Made(OrdinaryReport, SetField("logs/last.log", kLocalCrc, kNone, 4,
                                     [](std::uint64_t v) { return v ^ 4; }))},
      {"central_crc_disagrees",
       Made(OrdinaryReport, SetField("logs/last.log", kNone, kCentralCrc, 4,
                                     [](std::uint64_t v) { return v ^ 4; }))},
      {"local_size_disagrees",
       Made(OrdinaryReport, SetField("crash/memory.dmp", kLocalSize, kNone, 4,
                                     [](std::uint64_t v) { return v + 10; }))},
      {"local_sizes_missing",
       Made(OrdinaryReport, SetField("crash/memory.dmp", kLocalCompressed, kNone, 8,
                                     [](std::uint64_t) { return 0; }))},
      {"local_compressed_size_says_zip64_without_a_field",
       Made(OrdinaryReport, SetField("crash/memory.dmp", kLocalCompressed, kNone, 4,
                                     [](std::uint64_t) { return 0xFFFFFFFFu; }))},
      // The last entry's stream ends a byte before its compressed size does.
      {"compressed_size_one_more",
       Made(OrdinaryReport, SetField("logs/last.log", kLocalCompressed, kCentralCompressed, 4,
                                     [](std::uint64_t v) { return v + 1; }))},
      {"compressed_size_one_less",
       Made(OrdinaryReport, SetField("logs/last.log", kLocalCompressed, kCentralCompressed, 4,
                                     [](std::uint64_t v) { return v - 1; }))},
      {"stored_method_for_deflated_data",
       Made(OrdinaryReport,
            SetField("logs/last.log", 8, 10, 2, [](std::uint64_t) { return 0; }))},
      {"unknown_method",
       Made(OrdinaryReport,
            SetField("logs/last.log", 8, 10, 2, [](std::uint64_t) { return 12; }))},
      {"a_byte_of_a_stream_changed",
       Made(OrdinaryReport, [](std::string& z) {
         const auto [local, central] = HeadersOf(z, "crash/memory.dmp");
         if (local == std::string::npos) {
           return false;
         }
         z[local + 30 + Get(z, local + 26, 2) + Get(z, local + 28, 2) + 200] ^= 0x20;
         return true;
       })},
      {"data_before_the_archive",
       Made(OrdinaryReport, [](std::string& z) {
         z.insert(0, std::string(1000, 'S'));
         return true;
       })},
      {"zip64_throughout",
       [](const std::string& archive) {
         return WriteZip64Archive(archive, {{"crash/memory.dmp", std::string(200000, 'm')},
                                            {"logs/a.log", LogText(50)},
                                            {"logs/b.log", LogText(70)}});
       }},
      {"overlapping_entries",
       [](const std::string& archive) { return WriteOverlappingZip(archive, 10, 1 << 20); }},
      {"sizes_past_the_ratio",
       Made(OrdinaryReport, SetField("logs/last.log", kNone, kCentralSize, 4,
                                     [](std::uint64_t) { return 0x7FFFFFFFu; }))},
  };
  for (auto& [name, builder] : DirectoryHeavySeeds()) {
    const ZipBuilder copy = builder;
    cases.push_back(
        {"directory_heavy", [copy](const std::string& archive) { return copy.WriteTo(archive); }});
  }
  return cases;
}

class SummaryReaders : public testing::Test {
 protected:
  ScopedTempDir dir_;
};

TEST_F(SummaryReaders, fastAndLibarchiveGiveTheSameSummaryOfEveryArchive) {
  int index = 0;
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join("archive" + std::to_string(++index) + ".zip");
    ASSERT_TRUE(c.make(archive));
    EXPECT_EQ(Summary(archive, true), Summary(archive, false));
  }
}

TEST_F(SummaryReaders, fastAndLibarchiveGiveTheSameSummaryOfTheHostileCorpus) {
  for (const HostileCase& c : HostileCorpus()) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(c.make(archive, dir_.Join("victim.txt")));
    EXPECT_EQ(Summary(archive, true), Summary(archive, false));
  }
}

// Names as libarchive reads them whatever the locale, marked UTF-8 or not, with or without a
// Unicode Path field: the same whichever reader checks the data.
TEST_F(SummaryReaders, fastAndLibarchiveGiveTheSameNamesInEveryLocale) {
  for (const std::string& name : EntryNameLocales()) {
    SCOPED_TRACE(name);
    const ScopedLocale locale(name);
    ASSERT_TRUE(locale.ok());
    std::vector<NamedZipEntry> entries;
    for (const EntryNameCase& c : EntryNameCases(name)) {
      entries.push_back(c.entry);
    }
    const std::string archive = dir_.Join(LocaleLabel(name) + ".zip");
    ASSERT_TRUE(WriteNamedZip(archive, entries));
    SummaryCounts counts;
    EXPECT_EQ(Summary(archive, true, &counts), Summary(archive, false));
    EXPECT_GT(counts.checkedFast, 0u);
  }
}

// What the fast reader is for: every file of an ordinary report (stored, deflated, empty, in
// ZIP64 form or after data before the archive) is checked by it, not left to libarchive.
TEST_F(SummaryReaders, everyFileOfAnOrdinaryReportIsCheckedFast) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    std::uint64_t files;
  };
  const Case cases[] = {
      {"ordinary_report", Made(OrdinaryReport), 5},
      {"data_before_the_archive",
       Made(OrdinaryReport,
            [](std::string& z) {
              z.insert(0, std::string(1000, 'S'));
              return true;
            }),
       5},
      {"zip64_throughout",
       [](const std::string& archive) {
         return WriteZip64Archive(archive,
                                  {{"a.dmp", std::string(5000, 'm')}, {"b.log", LogText(70)}});
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(c.make(archive));
    SummaryCounts counts;
    const Json summary = Json::parse(Summary(archive, true, &counts));
    EXPECT_TRUE(summary["complete"].get<bool>()) << summary.dump();
    EXPECT_EQ(counts.checkedFast, c.files);
    SummaryCounts none;
    Summary(archive, false, &none);
    EXPECT_EQ(none.checkedFast, 0u);
  }
}

}  // namespace
