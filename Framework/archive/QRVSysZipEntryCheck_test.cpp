// SPDX-License-Identifier: MIT
// The check of one entry's data where it lies in the archive: exactly what the record says, or a
// bad archive at the first thing that is not; nothing written anywhere.
#include "ZINFramework/QRVSysZipEntryCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysFileDescriptor.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZipBuilder.h"

namespace {

std::uint64_t Get(const std::string& z, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = v << 8 | static_cast<unsigned char>(z[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

void Put(std::string& z, std::size_t at, int bytes, std::uint64_t v) {
  for (int i = 0; i < bytes; ++i) {
    z[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

std::string Text(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i) {
    s += "line " + std::to_string(i) + " of a log\n";
  }
  s.resize(size);
  return s;
}

// The central record of the only entry of `archive` (no ZIP64), as the check takes it.
bool OnlyRecord(const std::string& z, QRVSysZipEntryRecord& record) {
  const std::size_t at = z.find("PK\1\2");
  if (at == std::string::npos || at + 46 > z.size()) {
    return false;
  }
  record.madeBy = static_cast<std::uint16_t>(Get(z, at + 4, 2));
  record.flags = static_cast<std::uint16_t>(Get(z, at + 8, 2));
  record.method = static_cast<std::uint16_t>(Get(z, at + 10, 2));
  record.crc = static_cast<std::uint32_t>(Get(z, at + 16, 4));
  record.compressedSize = Get(z, at + 20, 4);
  record.size = Get(z, at + 24, 4);
  record.externalAttributes = static_cast<std::uint32_t>(Get(z, at + 38, 4));
  record.localOffset = Get(z, at + 42, 4);
  record.name = z.substr(at + 46, Get(z, at + 28, 2));
  return true;
}

struct CheckCase {
  const char* name;
  bool deflate;
  // Changes the archive's bytes (its only entry's local header starts at 0) or the record read
  // from its central directory.
  std::function<void(std::string& archive)> patchArchive;
  std::function<void(QRVSysZipEntryRecord& record)> patchRecord;
  std::int32_t status;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class ServicesZipEntryCheck : public testing::TestWithParam<CheckCase> {
 protected:
  ScopedTempDir dir_;
};

TEST_P(ServicesZipEntryCheck, givesOkOnlyForDataExactlyAsRecorded) {
  const CheckCase& c = GetParam();
  const std::string content = Text(300000);
  const std::string archive = dir_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("log.txt", content, c.deflate).WriteTo(archive));
  if (c.patchArchive) {
    std::string bytes = ReadFile(archive);
    c.patchArchive(bytes);
    ASSERT_TRUE(WriteFile(archive, bytes));
  }
  const std::string bytes = ReadFile(archive);
  QRVSysFileDescriptor fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  QRVSysZipEntryRecord record;
  ASSERT_TRUE(OnlyRecord(bytes, record));
  if (c.patchRecord) {
    c.patchRecord(record);
  }

  QRVSysZipEntryChecker checker;
  std::uint64_t produced = 0;
  EXPECT_EQ(checker.Check(fd.get(), bytes.size(), record, nullptr, nullptr, produced), c.status);
  if (c.status == QRVSysStatus::kOk) {
    EXPECT_EQ(produced, content.size());
  }
  EXPECT_EQ(ReadFile(archive), bytes) << "the archive is only read";
}

constexpr std::size_t kLocalCrc = 14;

INSTANTIATE_TEST_SUITE_P(
    Table, ServicesZipEntryCheck,
    testing::Values(
        CheckCase{"stored", false, nullptr, nullptr, QRVSysStatus::kOk},
        CheckCase{"deflated", true, nullptr, nullptr, QRVSysStatus::kOk},
        CheckCase{"stored_other_crc", false, nullptr, [](QRVSysZipEntryRecord& r) { r.crc ^= 1; },
                  QRVSysStatus::kBadArchive},
        CheckCase{"deflated_other_crc", true, nullptr, [](QRVSysZipEntryRecord& r) { r.crc ^= 1; },
                  QRVSysStatus::kBadArchive},
        CheckCase{"deflated_a_byte_longer", true, nullptr,
                  [](QRVSysZipEntryRecord& r) { ++r.size; }, QRVSysStatus::kBadArchive},
        CheckCase{"deflated_a_byte_shorter", true, nullptr,
                  [](QRVSysZipEntryRecord& r) { --r.size; }, QRVSysStatus::kBadArchive},
        // The stream ends a byte before its compressed size says (the byte after it is the
        // central directory's first).
        CheckCase{"bytes_after_the_stream", true, nullptr,
                  [](QRVSysZipEntryRecord& r) { ++r.compressedSize; }, QRVSysStatus::kBadArchive},
        CheckCase{"stream_cut_short", true, nullptr,
                  [](QRVSysZipEntryRecord& r) { --r.compressedSize; }, QRVSysStatus::kBadArchive},
        CheckCase{"local_header_disagrees", true,
                  [](std::string& z) {
                    Put(z, kLocalCrc, 4, Get(z, kLocalCrc, 4) == 0 ? 1 : Get(z, kLocalCrc, 4) ^ 1);
                  },
                  nullptr, QRVSysStatus::kBadArchive},
        CheckCase{"encrypted", false, nullptr, [](QRVSysZipEntryRecord& r) { r.flags |= 1; },
                  QRVSysStatus::kBadArchive},
        CheckCase{"other_method", false, nullptr, [](QRVSysZipEntryRecord& r) { r.method = 12; },
                  QRVSysStatus::kBadArchive},
        CheckCase{"data_past_the_end", false, nullptr,
                  [](QRVSysZipEntryRecord& r) {
                    r.compressedSize += 1u << 20;
                    r.size += 1u << 20;
                  },
                  QRVSysStatus::kBadArchive}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The caller decides after each block whether to go on.
TEST(ServicesZipEntryCheckProgress, stopsWhenProgressSaysSo) {
  ScopedTempDir dir;
  const std::string archive = dir.Join("big.zip");
  ASSERT_TRUE(ZipBuilder().ZeroFile("zeros.bin", 16u << 20).WriteTo(archive));
  const std::string bytes = ReadFile(archive);
  QRVSysFileDescriptor fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  QRVSysZipEntryRecord record;
  ASSERT_TRUE(OnlyRecord(bytes, record));
  struct Seen {
    int calls = 0;
    std::uint64_t last = 0;
  } seen;
  const auto progress = [](void* context, std::uint64_t produced) {
    auto& s = *static_cast<Seen*>(context);
    s.last = produced;
    return ++s.calls < 3;
  };
  QRVSysZipEntryChecker checker;
  std::uint64_t produced = 0;
  EXPECT_EQ(checker.Check(fd.get(), bytes.size(), record, progress, &seen, produced),
            QRVSysStatus::kCancelled);
  EXPECT_EQ(seen.calls, 3);
  EXPECT_EQ(produced, seen.last);
  EXPECT_LT(produced, 16u << 20);
  // The same checker checks the entry whole afterwards.
  EXPECT_EQ(checker.Check(fd.get(), bytes.size(), record, nullptr, nullptr, produced),
            QRVSysStatus::kOk);
  EXPECT_EQ(produced, 16u << 20);
}

}  // namespace
