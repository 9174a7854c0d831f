// SPDX-License-Identifier: MIT
// The reference analysis plug-in, loaded by name, on real ZIP archives: the cases of every
// platform.
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "AnalysisPluginFixture.h"
#include "AnalysisTestFiles.h"
#include "EntryNameCases.h"
#include "ScopedLocale.h"
#include "TraceCapture.h"
#include "ZipBuilder.h"

namespace {

std::string Crc32Hex(const std::string& bytes) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                          static_cast<uInt>(bytes.size()));
  char text[17];
  std::snprintf(text, sizeof(text), "%08lx", static_cast<unsigned long>(crc));
  return text;
}

TEST_F(AnalysisPluginTest, summaryListsEveryEntryWithNameSizeAndCrc) {
  std::string binary(300000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) {
    binary[i] = static_cast<char>((i * 7919) >> 3);
  }
  const std::string log = "session 1: started\nsession 1: ok\n";
  ASSERT_TRUE(ZipBuilder()
                  .Directory("crash/")
                  .File("crash/minidump.dmp", binary, false)
                  .File("crash/check.txt", "123456789")
                  .File("logs/j\xC3\xBCrgen.log", log)
                  .File("empty.txt", "")
                  .WriteTo(archive_));

  ASSERT_EQ(Analyse(archive_, "https://reporter:s3cret@reports.example:8443/upload?key=K#x"),
            QRVSYS_ANALYSIS_WRITTEN);

  const Json summary = Summary(archive_);
  EXPECT_EQ(TextOf(summary, "uuid"), "8d1f0c2e-55aa-4b1e-9c3d-000000000001");
  EXPECT_EQ(TextOf(summary, "server"), "https://***@reports.example:8443/upload?***#***");
  EXPECT_EQ(TextOf(summary, "archive"), "crash-\xC3\xA9.zip");
  EXPECT_EQ(NumberOf(summary, "archiveSize"), static_cast<std::int64_t>(ReadFile(archive_).size()));
  EXPECT_TRUE(FlagOf(summary, "complete"));
  EXPECT_FALSE(summary.contains("error"));

  struct Expected {
    const char* name;
    const char* type;
    std::string content;
  };
  const Expected expected[] = {{"crash/", "directory", ""},
                               {"crash/minidump.dmp", "file", binary},
                               {"crash/check.txt", "file", "123456789"},
                               {"logs/j\xC3\xBCrgen.log", "file", log},
                               {"empty.txt", "file", ""}};
  const Json entries = ArrayOf(summary, "entries");
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const Json& entry = entries[i];
    EXPECT_EQ(TextOf(entry, "name"), expected[i].name);
    EXPECT_EQ(TextOf(entry, "type"), expected[i].type);
    EXPECT_EQ(NumberOf(entry, "size"), static_cast<std::int64_t>(expected[i].content.size()));
    EXPECT_EQ(TextOf(entry, "crc32"), Crc32Hex(expected[i].content));
    EXPECT_FALSE(entry.contains("error"));
  }
  // The standard check value of CRC-32, so the format is pinned independently of zlib.
  EXPECT_EQ(TextOf(entries[2], "crc32"), "cbf43926");
}

// The summary names each entry as the archive does in every locale: libarchive would convert a
// name to the locale's character set, and in the C locale one beyond ASCII had no name at all.
class EntryNameSummaryTest : public AnalysisPluginTest,
                             public testing::WithParamInterface<std::string> {};

TEST_P(EntryNameSummaryTest, everyEntryIsListedUnderItsNameWhateverTheLocale) {
  const ScopedLocale locale(GetParam());
  ASSERT_TRUE(locale.ok()) << GetParam();
  const std::vector<EntryNameCase> cases = EntryNameCases(GetParam());
  std::vector<NamedZipEntry> entries;
  for (const EntryNameCase& c : cases) {
    entries.push_back(c.entry);
  }
  ASSERT_TRUE(WriteNamedZip(archive_, entries));
  ASSERT_EQ(Analyse(archive_), QRVSYS_ANALYSIS_WRITTEN);
  const Json listed = ArrayOf(Summary(archive_), "entries");
  ASSERT_EQ(listed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    EXPECT_EQ(TextOf(listed[i], "name"), cases[i].shown);
    EXPECT_EQ(TextOf(listed[i], "crc32"), Crc32Hex(cases[i].entry.content));
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, EntryNameSummaryTest, testing::ValuesIn(EntryNameLocales()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return LocaleLabel(info.param);
                         });

// The summary is meant to be read by a person: keys in alphabetical order, four spaces of
// indentation, a line break at the end.
TEST_F(AnalysisPluginTest, summaryTextIsIndentedWithSortedKeys) {
  ASSERT_TRUE(ZipBuilder().File("a.txt", "123456789").WriteTo(archive_));
  ASSERT_EQ(Analyse(archive_, "https://u:pw@host/x"), QRVSYS_ANALYSIS_WRITTEN);
  const std::string expected =
      "{\n"
      "    \"archive\": \"crash-\xC3\xA9.zip\",\n"
      "    \"archiveSize\": " +
      std::to_string(ReadFile(archive_).size()) +
      ",\n"
      "    \"complete\": true,\n"
      "    \"entries\": [\n"
      "        {\n"
      "            \"crc32\": \"cbf43926\",\n"
      "            \"name\": \"a.txt\",\n"
      "            \"size\": 9,\n"
      "            \"type\": \"file\"\n"
      "        }\n"
      "    ],\n"
      "    \"server\": \"https://***@host/x\",\n"
      "    \"truncated\": false,\n"
      "    \"uuid\": \"8d1f0c2e-55aa-4b1e-9c3d-000000000001\"\n"
      "}\n";
  EXPECT_EQ(ReadFile(archive_ + ".analysis.json"), expected);
}

TEST_F(AnalysisPluginTest, serverAddressIsShownWithoutSecrets) {
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive_));
  struct Case {
    const char* name;
    const char* server;
    const char* shown;
  };
  // As the communication plug-in's trace shows the address: masked as libcurl reads it.
  const Case cases[] = {
      {"plain", "http://127.0.0.1:8080/upload", "http://127.0.0.1:8080/upload"},
      {"user_and_password", "https://u:pw@host/x", "https://***@host/x"},
      {"user_only", "https://someone@host/x", "https://***@host/x"},
      {"one_slash", "http:/u:pw@host/x", "http://***@host/x"},
      {"three_slashes", "http:///u:pw@host/x", "http://***@host/x"},
      {"query_and_fragment", "https://host/x?token=abc#part", "https://host/x?***#***"},
      {"empty", "", ""},
      {"no_scheme", "u:pw@host/x", "http://***@host/x"},
      {"unparsable", "http://u:pw@host:99999/x", "<unparsable address>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Analyse(archive_, c.server), QRVSYS_ANALYSIS_WRITTEN);
    EXPECT_EQ(TextOf(Summary(archive_), "server"), c.shown);
    const std::string text = ReadFile(archive_ + ".analysis.json");
    for (const char* secret : {"pw", "someone", "token", "part"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
  }
}

TEST_F(AnalysisPluginTest, symlinkAtSummaryNameIsReplacedNeverFollowed) {
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive_));
  const std::string victim = dir_.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, "unmodified"));
  const std::string summaryPath = archive_ + ".analysis.json";
  const LinkResult link = MakeFileSymlink(victim, summaryPath);
  ASSERT_NE(link, LinkResult::kFailed);
  if (link == LinkResult::kUnsupported) {
    GTEST_SKIP() << "this system makes no symbolic links (Wine reports success and makes none)";
  }

  ASSERT_EQ(Analyse(archive_), QRVSYS_ANALYSIS_WRITTEN);

  EXPECT_EQ(ReadFile(victim), "unmodified");
  EXPECT_TRUE(IsPlainFile(summaryPath));
  EXPECT_EQ(ArrayOf(Summary(archive_), "entries").size(), 1u);
  EXPECT_EQ(CountEntries(dir_.path()), 3u) << "archive, summary, victim: no temporary file left";
}

TEST_F(AnalysisPluginTest, earlierSummaryIsReplacedWhole) {
  const std::string summaryPath = archive_ + ".analysis.json";
  ASSERT_TRUE(WriteFile(summaryPath, std::string(100000, '#')));
  ASSERT_TRUE(ZipBuilder().File("only.txt", "x").WriteTo(archive_));
  ASSERT_EQ(Analyse(archive_), QRVSYS_ANALYSIS_WRITTEN);
  EXPECT_EQ(ReadFile(summaryPath).find('#'), std::string::npos);
  const Json entries = ArrayOf(Summary(archive_), "entries");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(TextOf(entries[0], "name"), "only.txt");
}

TEST_F(AnalysisPluginTest, unreadableArchivesStillGiveASummaryThatSaysWhy) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    int entries;  // -1: not checked
  };
  const Case cases[] = {
      {"vanished", [](const std::string&) { return true; }, 0},
      {"not_a_zip", [](const std::string& path) { return WriteFile(path, "MZ\x90 not a zip"); }, 0},
      {"truncated",
       [](const std::string& path) {
         if (!ZipBuilder().File("big.bin", std::string(200000, 'q'), false).WriteTo(path)) {
           return false;
         }
         return TruncateFile(path, 5000);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(c.make(archive));
    EXPECT_EQ(Analyse(archive), QRVSYS_ANALYSIS_ARCHIVE_DAMAGED);
    const Json summary = Summary(archive);
    EXPECT_FALSE(FlagOf(summary, "complete", true));
    EXPECT_FALSE(TextOf(summary, "error").empty());
    EXPECT_EQ(TextOf(summary, "uuid"), "8d1f0c2e-55aa-4b1e-9c3d-000000000001");
    if (c.entries >= 0) {
      EXPECT_EQ(ArrayOf(summary, "entries").size(), static_cast<std::size_t>(c.entries));
    }
  }
}

// `archive` (one entry, no comment) rewritten with its one central directory record given
// `copies` times and an end record that counts `declared` entries.
bool RepeatDirectoryRecord(const std::string& archive, int copies, std::uint16_t declared) {
  const std::string bytes = ReadFile(archive);
  if (bytes.size() < 22 || bytes.compare(bytes.size() - 22, 4, "PK\5\6") != 0) {
    return false;
  }
  std::string end = bytes.substr(bytes.size() - 22);
  const auto le32 = [&end](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(end[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(end[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(end[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(end[at + 3])) << 24;
  };
  const auto put = [&end](std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      end[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  };
  const std::uint32_t size = le32(12);
  const std::uint32_t offset = le32(16);
  std::string directory;
  for (int i = 0; i < copies; ++i) {
    directory += bytes.substr(offset, size);
  }
  put(8, declared, 2);  // on this disk
  put(10, declared, 2);
  put(12, static_cast<std::uint32_t>(directory.size()), 4);
  return WriteFile(archive, bytes.substr(0, offset) + directory + end);
}

// The reader shows entries that share one local header once; only the directory's own count
// tells that the summary is not the whole archive.
TEST_F(AnalysisPluginTest, aSummaryShorterThanTheCentralDirectoryIsNotComplete) {
  struct Case {
    const char* name;
    int copies;
    std::uint16_t declared;
    const char* error;  // empty: complete
  };
  const Case cases[] = {
      {"one_entry_listed_once", 1, 1, ""},
      {"one_entry_listed_2000_times", 2000, 2000,
       "the central directory lists 2000 entries; the summary has 1"},
      {"end_record_counts_2000", 1, 2000,
       "the central directory's end record counts 2000 entries; the summary has 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(ZipBuilder().File("crash/minidump.dmp", "MDMP dump").WriteTo(archive));
    ASSERT_TRUE(RepeatDirectoryRecord(archive, c.copies, c.declared));
    const bool complete = std::string(c.error).empty();

    EXPECT_EQ(Analyse(archive),
              complete ? QRVSYS_ANALYSIS_WRITTEN : QRVSYS_ANALYSIS_ARCHIVE_DAMAGED);

    const Json summary = Summary(archive);
    EXPECT_EQ(ArrayOf(summary, "entries").size(), 1u);
    EXPECT_EQ(FlagOf(summary, "complete", !complete), complete);
    EXPECT_EQ(TextOf(summary, "error"), c.error);
    EXPECT_FALSE(FlagOf(summary, "truncated", true));
  }
}

// A lone surrogate in the archive's name names no file: nothing is read, and no summary is written
// beside the file whose name holds U+FFFD in its place.
TEST_F(AnalysisPluginTest, archiveNameWithALoneSurrogateIsRefused) {
  const std::string decoy = dir_.Join("report-\xEF\xBF\xBD.zip");
  ASSERT_TRUE(WriteFile(decoy, "decoy"));
  const std::u16string path16 = U16(dir_.Join("report-")) + char16_t{0xD800} + u".zip";
  int32_t options = 0;
  EXPECT_EQ(entry_(u"u", path16.c_str(), u"https://r.example/", &options),
            QRVSYS_ANALYSIS_BAD_ARGUMENT);
  EXPECT_FALSE(PathExists(decoy + ".analysis.json"));
}

// What makes a decompression bomb is refused before any entry is read: entries whose data overlap
// in the file, the local header's sizes counting where libarchive takes them from there.
TEST_F(AnalysisPluginTest, overlappingEntriesAreRefusedBeforeAnyIsRead) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
  };
  const Case cases[] = {
      // A hundred entries that share one deflate stream of 16 MiB: 1.7 GB from 17 KB.
      {"one_stream_quoted_by_every_entry",
       [](const std::string& path) { return WriteOverlappingZip(path, 100, 16ull << 20); }},
      // The central records lie apart; the first local header's compressed size reaches into
      // the second entry.
      {"local_size_reaches_the_next_entry",
       [](const std::string& path) {
         if (!ZipBuilder()
                  .File("a.log", std::string(5000, 'a'), false)
                  .File("b.log", std::string(5000, 'b'), false)
                  .WriteTo(path)) {
           return false;
         }
         std::string bytes = ReadFile(path);
         if (bytes.compare(0, 4, "PK\3\4") != 0) {
           return false;
         }
         bytes[18 + 1] = static_cast<char>(bytes[18 + 1] + 1);  // 256 bytes more
         return WriteFile(path, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(c.make(archive));
    TraceCapture trace;

    EXPECT_EQ(Analyse(archive), QRVSYS_ANALYSIS_TRUNCATED);

    EXPECT_EQ(trace.Messages("Warning"),
              std::vector<std::string>{"Report analysis of '" + archive +
                                       "' stopped: the data of the archive's entries overlap; "
                                       "the summary is truncated"});
    const Json summary = Summary(archive);
    EXPECT_FALSE(FlagOf(summary, "complete", true));
    EXPECT_TRUE(FlagOf(summary, "truncated"));
    EXPECT_EQ(TextOf(summary, "error"), "the data of the archive's entries overlap");
    EXPECT_EQ(ArrayOf(summary, "entries").size(), 0u) << "nothing of a bomb is read";
  }
}

// Sizes that add up to more than deflate can expand the whole archive into (1,032 bytes per
// byte) are refused before any entry is read; up to that, the entries are read and checked.
TEST_F(AnalysisPluginTest, sizesPastDeflatesRatioAreRefused) {
  for (const bool past : {false, true}) {
    SCOPED_TRACE(past ? "one_byte_past_the_ratio" : "at_the_ratio");
    const std::string archive = dir_.Join(past ? "past.zip" : "at.zip");
    ASSERT_TRUE(ZipBuilder().File("small.log", "a short log\n").WriteTo(archive));
    std::string bytes = ReadFile(archive);
    const std::size_t central = bytes.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    const std::uint64_t declared = 1032 * bytes.size() + (past ? 1 : 0);
    for (int i = 0; i < 4; ++i) {
      bytes[central + 24 + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
    }
    ASSERT_TRUE(WriteFile(archive, bytes));
    TraceCapture trace;

    const int32_t result = Analyse(archive);

    const Json summary = Summary(archive);
    const Json entries = ArrayOf(summary, "entries");
    if (past) {
      const std::string reason = "the archive's entries declare " + std::to_string(declared) +
                                 " bytes, more than deflate expands its " +
                                 std::to_string(bytes.size()) + " bytes into";
      EXPECT_EQ(result, QRVSYS_ANALYSIS_TRUNCATED);
      EXPECT_EQ(TextOf(summary, "error"), reason);
      EXPECT_TRUE(FlagOf(summary, "truncated"));
      EXPECT_EQ(trace.Messages("Warning"),
                std::vector<std::string>{"Report analysis of '" + archive + "' stopped: " + reason +
                                         "; the summary is truncated"});
      EXPECT_EQ(entries.size(), 0u);
    } else {
      // Read, whatever its records say.
      EXPECT_NE(result, QRVSYS_ANALYSIS_TRUNCATED);
      EXPECT_FALSE(FlagOf(summary, "truncated", true));
      EXPECT_TRUE(trace.Messages("Warning").empty());
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(NumberOf(entries[0], "size"), 12);
    }
  }
}

// An ordinary report is read whole, however large: here a dump of a little more than 1 GiB and
// a log after it, each with its checksum.
TEST_F(AnalysisPluginTest, aReportOfMoreThanOneGibibyteIsCheckedWhole) {
  constexpr std::uint64_t kDump = (1ull << 30) + (1ull << 20);
  const std::string log = "session 1: the watchdog saw the crash\n";
  ASSERT_TRUE(ZipBuilder()
                  .ZeroFile("crash/memory.dmp", kDump)
                  .File("logs/after.log", log)
                  .WriteTo(archive_));
  TraceCapture trace;

  EXPECT_EQ(Analyse(archive_), QRVSYS_ANALYSIS_WRITTEN);

  EXPECT_TRUE(trace.Messages("Warning").empty());
  const Json summary = Summary(archive_);
  EXPECT_TRUE(FlagOf(summary, "complete"));
  EXPECT_FALSE(FlagOf(summary, "truncated", true));
  const Json entries = ArrayOf(summary, "entries");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(NumberOf(entries[0], "size"), static_cast<std::int64_t>(kDump));
  const std::string zeros(1 << 20, '\0');
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::uint64_t done = 0; done < kDump; done += zeros.size()) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  }
  char text[17];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
  EXPECT_EQ(TextOf(entries[0], "crc32"), text);
  EXPECT_EQ(TextOf(entries[1], "name"), "logs/after.log");
  EXPECT_EQ(TextOf(entries[1], "crc32"), Crc32Hex(log));
}

// Each entry's data is held to its records: a checksum or a size other than recorded is the
// entry's error, and the archive is not complete.
TEST_F(AnalysisPluginTest, aChecksumOrSizeOtherThanRecordedIsTheEntrysError) {
  const std::string content = "line 1\nline 2\nline 3\n";
  struct Case {
    const char* name;
    std::size_t localField;  // from the local header's start; the central one is 2 further
    std::uint32_t change;
    std::string error;
  };
  char crcError[96];
  const std::string crc = Crc32Hex(content);
  std::snprintf(crcError, sizeof crcError, "ZIP bad CRC: 0x%s should be 0x%08lx", crc.c_str(),
                std::stoul(crc, nullptr, 16) ^ 1ul);
  const Case cases[] = {
      {"checksum", 14, 1, crcError},
      {"size", 22, 2,
       "ZIP uncompressed data is wrong size (read " + std::to_string(content.size()) +
           ", expected " + std::to_string(content.size() ^ 2) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(
        ZipBuilder().File("first.log", content, false).File("second.log", "ok").WriteTo(archive));
    std::string bytes = ReadFile(archive);
    const std::size_t local = bytes.find("PK\3\4");
    const std::size_t central = bytes.find("PK\1\2");
    ASSERT_TRUE(local == 0 && central != std::string::npos);
    // The local header is changed too where it records the field (else it defers to the
    // central record).
    if (bytes.compare(local + c.localField, 4, std::string(4, '\0')) != 0) {
      bytes[local + c.localField] = static_cast<char>(bytes[local + c.localField] ^ c.change);
    }
    bytes[central + c.localField + 2] =
        static_cast<char>(bytes[central + c.localField + 2] ^ c.change);
    ASSERT_TRUE(WriteFile(archive, bytes));

    EXPECT_EQ(Analyse(archive), QRVSYS_ANALYSIS_ARCHIVE_DAMAGED);

    const Json summary = Summary(archive);
    EXPECT_FALSE(FlagOf(summary, "complete", true));
    const Json entries = ArrayOf(summary, "entries");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(TextOf(entries[0], "error"), c.error);
    EXPECT_EQ(NumberOf(entries[0], "size"), static_cast<std::int64_t>(content.size()));
    EXPECT_FALSE(entries[1].contains("error"));
  }
}

// Every entry counts, files and folders alike; the bound itself is still read whole.
TEST_F(AnalysisPluginTest, entryCountIsBounded) {
  struct Case {
    const char* name;
    int entries;
    int32_t result;
    std::size_t listed;
  };
  for (const Case& c : {Case{"at_the_bound", 100000, QRVSYS_ANALYSIS_WRITTEN, 100000},
                        Case{"one_beyond", 100001, QRVSYS_ANALYSIS_TRUNCATED, 100000}}) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.Join(std::string(c.name) + ".zip");
    ZipBuilder builder;
    builder.Directory("d/");
    for (int i = 1; i < c.entries; ++i) {
      builder.File("d/" + std::to_string(i), "", false);
    }
    ASSERT_TRUE(builder.WriteTo(archive));
    TraceCapture trace;

    EXPECT_EQ(Analyse(archive), c.result);

    const Json summary = Summary(archive);
    EXPECT_EQ(ArrayOf(summary, "entries").size(), c.listed);
    const bool truncated = c.result == QRVSYS_ANALYSIS_TRUNCATED;
    EXPECT_EQ(FlagOf(summary, "truncated"), truncated);
    EXPECT_EQ(FlagOf(summary, "complete"), !truncated);
    if (truncated) {
      EXPECT_EQ(TextOf(summary, "error"), "the archive holds more than 100000 entries");
      EXPECT_EQ(trace.Messages("Warning"),
                std::vector<std::string>{"Report analysis of '" + archive +
                                         "' stopped: the archive holds more than 100000 entries; "
                                         "the summary is truncated"});
    } else {
      EXPECT_TRUE(trace.Messages("Warning").empty());
    }
  }
}

TEST_F(AnalysisPluginTest, encryptedEntryIsListedWithItsError) {
  ASSERT_TRUE(
      ZipBuilder().Encrypt("secret").File("hidden.txt", "not for the summary").WriteTo(archive_));
  EXPECT_EQ(Analyse(archive_), QRVSYS_ANALYSIS_ARCHIVE_DAMAGED);
  const Json summary = Summary(archive_);
  EXPECT_FALSE(FlagOf(summary, "complete", true));
  const Json entries = ArrayOf(summary, "entries");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(TextOf(entries[0], "name"), "hidden.txt");
  EXPECT_FALSE(TextOf(entries[0], "error").empty());
  EXPECT_EQ(ReadFile(archive_ + ".analysis.json").find("not for the summary"), std::string::npos);
}

TEST_F(AnalysisPluginTest, unwritableSummaryFailsAndLeavesNothing) {
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive_));
  // A folder at the summary's name cannot be replaced by a file.
  const std::string summaryPath = archive_ + ".analysis.json";
  ASSERT_TRUE(MakeDirectory(summaryPath));
  EXPECT_EQ(Analyse(archive_), QRVSYS_ANALYSIS_WRITE_FAILED);
  EXPECT_EQ(CountEntries(dir_.path()), 2u) << "no temporary file left";
  EXPECT_EQ(CountEntries(summaryPath), 0u);
}

TEST_F(AnalysisPluginTest, nullOrEmptyArgumentsAreRefused) {
  const std::u16string text = u"x";
  const std::u16string empty;
  int32_t options = 0;
  EXPECT_EQ(entry_(nullptr, text.c_str(), text.c_str(), &options), QRVSYS_ANALYSIS_BAD_ARGUMENT);
  EXPECT_EQ(entry_(text.c_str(), nullptr, text.c_str(), &options), QRVSYS_ANALYSIS_BAD_ARGUMENT);
  EXPECT_EQ(entry_(text.c_str(), text.c_str(), nullptr, &options), QRVSYS_ANALYSIS_BAD_ARGUMENT);
  EXPECT_EQ(entry_(text.c_str(), empty.c_str(), text.c_str(), &options),
            QRVSYS_ANALYSIS_BAD_ARGUMENT);
  EXPECT_EQ(CountEntries(dir_.path()), 0u);
}

}  // namespace
