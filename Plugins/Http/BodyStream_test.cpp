// SPDX-License-Identifier: MIT
// The minidump forms written while they are sent give the bytes, the result and the reason of the
// forms built ahead, for every archive: good ones, damaged ones whose damage only shows in the
// data, and the hostile corpus.
#include "BodyStream.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CollectorForm.h"
#include "EntryInflate.h"
#include "FormPaths.h"
#include "HostileArchives.h"
#include "HttpConfig.h"
#include "PluginFiles.h"
#include "RawZip.h"
#include "ScopedTempDir.h"
#include "SmallMinidump.h"
#include "StoredNames.h"
#include "ZipBuilder.h"

namespace {

constexpr const char* kUuid = "3f2a9c1e-0b7d-4e55-9a61-2c8f00d4b7aa";

// Bytes a memory dump is made of: zero pages, pointers, counters and some noise, after MDMP.
std::string DumpLike(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string dump = SmallMinidump();
  while (dump.size() < size) {
    const std::uint64_t kind = (dump.size() / 4096) % 4;
    for (int i = 0; i < 512 && dump.size() < size; ++i) {
      const std::uint64_t word = kind == 0   ? 0
                                 : kind == 1 ? 0x00007f0000000000ull + i * 16
                                 : kind == 2 ? static_cast<std::uint64_t>(i)
                                             : random();
      dump.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  dump.resize(size);
  return dump;
}

std::string TextLog(std::size_t size) {
  std::string log;
  for (int line = 0; log.size() < size; ++line) {
    log += "12:00:" + std::to_string(line % 60) + " watchdog: event " + std::to_string(line) + "\n";
  }
  log.resize(size);
  return log;
}

struct ArchiveCase {
  const char* name;
  std::function<bool(const std::string& path)> make;
};

struct ConfigCase {
  const char* name;
  CollectorProtocol protocol;
  AttachmentMode attachments;
  bool gzip = false;
};

void PrintTo(const ArchiveCase& c, std::ostream* out) {
  *out << c.name;
}

bool WriteRaw(const std::string& path, const std::vector<RawZipEntry>& entries) {
  return WriteFile(path, RawZipArchive(entries));
}

std::vector<ArchiveCase> Archives() {
  const std::string dump = DumpLike(3u << 20, 1);
  const std::string bigDump = DumpLike(9u << 20, 2);
  const std::string log = TextLog(20000);
  std::vector<ArchiveCase> cases = {
      {"entries_with_data_descriptors",
       [=](const std::string& a) {
         return ZipBuilder()
             .File("crash/stack.txt", "Thread 0 (crashed)\n")
             .File("crash/minidump.dmp", dump)
             .Directory("logs/")
             .File("logs/session.log", log, false)
             .File("logs/empty.log", "")
             .WriteTo(a);
       }},
      {"sizes_in_the_local_headers",
       [=](const std::string& a) {
         return WriteRaw(a, {{"stack.txt", "Thread 0\n"},
                             {"core.dmp", dump},
                             {"big.log", log},
                             {"stored.log", log, 0}});
       }},
      {"stored_dump",
       [=](const std::string& a) {
         return WriteRaw(a, {{"notes.txt", "n"}, {"core", dump, 0}, {"end.txt", "e"}});
       }},
      {"dump_named_not_signed",
       [=](const std::string& a) {
         return ZipBuilder().File("a.txt", "a").File("x.DMP", log).File("b.bin", dump).WriteTo(a);
       }},
      {"windows_names",
       [=](const std::string& a) {
         return ZipBuilder()
             .File("crash\\core.dmp", dump)
             .File("logs\\", "a folder to Windows, a file here")
             .File("logs\\a.log", log)
             .WriteTo(a);
       }},
      {"binary_and_text_attachments",
       [=](const std::string& a) {
         return ZipBuilder()
             .File("core.dmp", SmallMinidump())
             .File("blob.bin", std::string(10000, '\0') + log)
             .File("log.txt", log)
             .File("short.txt", "ok\n")
             .WriteTo(a);
       }},
      {"dump_with_bad_crc",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump};
         core.crc = 0x12345678;
         return WriteRaw(a, {{"stack.txt", "s"}, core, {"end.txt", "e"}});
       }},
      {"late_crc_error_in_a_large_dump",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", bigDump};
         core.crc = 1;
         return WriteRaw(a, {core, {"end.txt", "e"}});
       }},
      {"local_crc_disagrees_with_the_record",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump};
         core.localCrc = 0x0BADC0DE;
         return WriteRaw(a, {core});
       }},
      {"local_size_disagrees_with_the_record",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump};
         core.localSize = static_cast<std::uint32_t>(dump.size() - 10);
         return WriteRaw(a, {core, {"end.txt", "e"}});
       }},
      {"record_sizes_only",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump};
         core.localCrc = 0;
         core.localCompressedSize = 0;
         core.localSize = 0;
         return WriteRaw(a, {core, {"end.txt", "e"}});
       }},
      {"declared_smaller_than_the_data",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump};
         core.size = static_cast<std::uint32_t>(dump.size() / 2);
         return WriteRaw(a, {core, {"end.txt", "e"}});
       }},
      {"declared_larger_than_the_data",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump};
         core.size = static_cast<std::uint32_t>(dump.size() + 4096);
         return WriteRaw(a, {core, {"end.txt", "e"}});
       }},
      {"bytes_after_the_deflate_stream",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump};
         core.afterData = "trailing";
         return WriteRaw(a, {core, {"end.txt", "e"}});
       }},
      {"deflate_stream_cut_short",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump};
         core.cutData = 1000;
         return WriteRaw(a, {core, {"end.txt", "e"}});
       }},
      {"stored_size_disagrees",
       [=](const std::string& a) {
         RawZipEntry core{"core.dmp", dump, 0};
         core.size = static_cast<std::uint32_t>(dump.size() - 1);
         core.localSize = core.size;
         return WriteRaw(a, {core});
       }},
      {"attachment_with_bad_crc",
       [=](const std::string& a) {
         RawZipEntry broken{"broken.log", log};
         broken.crc = 7;
         return WriteRaw(a, {{"core.dmp", dump}, broken, {"end.txt", "e"}});
       }},
      {"encrypted_dump",
       [=](const std::string& a) {
         return ZipBuilder().Encrypt("secret").File("core.dmp", dump).WriteTo(a);
       }},
      {"no_dump", [=](const std::string& a) { return ZipBuilder().File("a.txt", log).WriteTo(a); }},
  };
  const std::string victim = "/nonexistent/victim";
  for (const HostileCase& hostile : HostileCorpus()) {
    cases.push_back({hostile.name, [hostile, victim](const std::string& a) {
                       return hostile.make(a, victim) && PathExists(a);
                     }});
  }
  return cases;
}

class StreamedFormTest : public testing::TestWithParam<ArchiveCase> {};

TEST_P(StreamedFormTest, givesTheBytesResultAndReasonOfTheFormBuiltAhead) {
  ScopedTempDir dir;
  const std::string path = dir.Join("report.zip");
  if (!GetParam().make(path)) {
    GTEST_SKIP() << "the case makes no archive file";
  }
  long long size = 0;
  const int fd = OpenRegularFileForRead(path, size);
  ASSERT_GE(fd, 0);
  const ConfigCase configs[] = {
      {"minidump", CollectorProtocol::kMinidump, AttachmentMode::kEntries},
      {"socorro", CollectorProtocol::kSocorro, AttachmentMode::kEntries},
      {"sentry", CollectorProtocol::kSentry, AttachmentMode::kEntries},
      {"dump_alone", CollectorProtocol::kMinidump, AttachmentMode::kNone},
      {"whole_archive", CollectorProtocol::kMinidump, AttachmentMode::kArchive},
      {"archive_form_gzip", CollectorProtocol::kArchive, AttachmentMode::kEntries, true},
      {"minidump_gzip", CollectorProtocol::kMinidump, AttachmentMode::kEntries, true},
  };
  for (const ConfigCase& c : configs) {
    SCOPED_TRACE(c.name);
    HttpConfig config;
    config.protocol = c.protocol;
    config.attachments = c.attachments;
    config.gzip = c.gzip;
    config.product = "Demo";
    config.version = "1.2.3";
    const FormSource source{config, kUuid, 0x100, {}, fd, size, "report.zip"};
    const FormVerdict ahead = FormBuiltAhead(source);
    // Read in small pieces and in large ones, as libcurl may ask.
    for (const std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
      SCOPED_TRACE("read " + std::to_string(chunk) + " bytes at a time");
      const FormVerdict streamed = FormStreamed(source, chunk);
      EXPECT_EQ(streamed.result, ahead.result);
      EXPECT_EQ(streamed.why, ahead.why);
      ASSERT_EQ(streamed.body.size(), ahead.body.size());
      EXPECT_TRUE(streamed.body == ahead.body) << "the bodies differ";
      // Only headers that lie about the data's size send the body again, built ahead; a gzip
      // body is sized first unless it holds inflated entries.
      const std::string name = GetParam().name;
      if (name.find("declared") == std::string::npos &&
          name.find("disagrees") == std::string::npos) {
        EXPECT_FALSE(streamed.resent && ahead.result == FormResult::kBuilt);
      }
      if (ahead.result == FormResult::kBuilt) {
        EXPECT_EQ(streamed.builtAhead, c.gzip && c.protocol != CollectorProtocol::kArchive);
      }
    }
  }
  CloseFile(fd);
}

INSTANTIATE_TEST_SUITE_P(Archives, StreamedFormTest, testing::ValuesIn(Archives()),
                         [](const testing::TestParamInfo<ArchiveCase>& info) {
                           return std::string(info.param.name);
                         });

// The entries a reader past libarchive finds exactly where libarchive reads them, and reads
// them to the same bytes; those it cannot be sure of are left to libarchive.
TEST(EntryDataTest, isFoundWhereLibarchiveReadsItAndReadsTheSame) {
  if (!EntryInflater::Available()) {
    GTEST_SKIP() << "this build reads every entry through libarchive";
  }
  ScopedTempDir dir;
  const std::string dump = DumpLike(2u << 20, 3);
  RawZipEntry plain{"plain.dmp", dump};
  RawZipEntry encrypted{"secret.txt", "x"};
  encrypted.flags = 1;
  struct Case {
    const char* name;
    std::string archive;
    std::vector<bool> located;  // per entry
  };
  const std::string described = dir.Join("described.zip");
  ASSERT_TRUE(
      ZipBuilder().File("a.dmp", dump).File("b.txt", TextLog(5000), false).WriteTo(described));
  const Case cases[] = {
      {"data_descriptors", ReadFile(described), {true, true}},
      {"local_sizes", RawZipArchive({plain, {"stored.bin", dump, 0}}), {true, true}},
      {"encrypted", RawZipArchive({plain, encrypted}), {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(WriteFile(path, c.archive));
    long long size = 0;
    const int fd = OpenRegularFileForRead(path, size);
    ASSERT_GE(fd, 0);
    StoredNameSource source(fd, size);
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                  &archive_read_free);
    ASSERT_EQ(archive_read_support_format_zip(reader.get()), ARCHIVE_OK);
    ASSERT_EQ(source.Open(reader.get()), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    EntryInflater inflater;
    for (const bool located : c.located) {
      ASSERT_EQ(archive_read_next_header(reader.get(), &entry), ARCHIVE_OK);
      SCOPED_TRACE(archive_entry_pathname(entry));
      EntryData data;
      ASSERT_EQ(source.Locate(archive_filter_bytes(reader.get(), 0), data), located);
      if (!located) {
        continue;
      }
      EXPECT_EQ(static_cast<long long>(data.size), archive_entry_size(entry));
      std::string direct;
      std::uint64_t given = 0;
      std::uint32_t crc = 0;
      ASSERT_TRUE(inflater.Copy(
          fd, data, 0,
          [&](const char* bytes, std::size_t n) {
            direct.append(bytes, n);
            return true;
          },
          given, crc));
      EXPECT_EQ(given, data.size);
      EXPECT_EQ(crc, data.crc);
      std::string read(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
      ASSERT_EQ(archive_read_data(reader.get(), read.data(), read.size()),
                static_cast<la_ssize_t>(read.size()));
      EXPECT_TRUE(direct == read);
    }
    CloseFile(fd);
  }
}

}  // namespace
