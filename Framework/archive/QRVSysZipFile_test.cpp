// SPDX-License-Identifier: MIT
// The ZIP archive service: faithful extraction, and a hostile corpus that must never write outside
// the target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DirectoryHeavyArchives.h"
#include "QRVSysZipBoundCases.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/QRVSysStatus.h"
#include "ZINFramework/QRVSysZipFile.h"
#include "ZipBuilder.h"

namespace {

QRVSysPath PathOf(const std::string& utf8) {
  QRVSysPath path;
  EXPECT_EQ(path.Set(ZINUnicodeString(utf8.c_str())), QRVSysStatus::kOk);
  return path;
}

// Owns one archive object for a test and releases it the way the preview does.
class Zip {
 public:
  Zip() { EXPECT_EQ(QRVSysMakeZipFile(zip_), QRVSysStatus::kOk); }
  ~Zip() {
    if (zip_ != nullptr) {
      EXPECT_EQ(zip_->Release(1), QRVSysStatus::kOk);
    }
  }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;
  QRVSysZipFile* operator->() const { return zip_; }

 private:
  QRVSysZipFile* zip_ = nullptr;
};

std::string BinaryBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Gives the central directory record of `name` the Unix file type and mode `mode`: libarchive's
// writer refuses FIFOs and devices, but a hostile archive can carry them all the same.
bool SetUnixMode(std::string& zip, const std::string& name, std::uint32_t mode) {
  const std::string signature("PK\x01\x02", 4);
  bool found = false;
  for (std::size_t at = zip.find(signature); at != std::string::npos;
       at = zip.find(signature, at + 4)) {
    if (at + 46 > zip.size()) {
      break;
    }
    const auto u16 = [&](std::size_t off) {
      return static_cast<std::size_t>(static_cast<unsigned char>(zip[at + off])) |
             static_cast<std::size_t>(static_cast<unsigned char>(zip[at + off + 1])) << 8;
    };
    const std::size_t nameLength = u16(28);
    if (zip.compare(at + 46, nameLength, name) != 0 || nameLength != name.size()) {
      continue;
    }
    zip[at + 5] = 3;  // made by Unix, so the external attributes hold st_mode
    const std::uint32_t attributes = mode << 16;
    for (int i = 0; i < 4; ++i) {
      zip[at + 38 + i] = static_cast<char>((attributes >> (8 * i)) & 0xFF);
    }
    found = true;
  }
  return found;
}

// A one-entry stored ZIP archive written byte by byte, for names libarchive's writer refuses.
std::string StoredZip(const std::string& name, const std::string& content) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : content) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) {
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  crc = ~crc;
  std::string out;
  const auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto size = static_cast<std::uint32_t>(content.size());
  const auto nameSize = static_cast<std::uint32_t>(name.size());
  u32(0x04034b50);  // local header
  u16(10), u16(0), u16(0), u16(0), u16(0x21);
  u32(crc), u32(size), u32(size), u16(nameSize), u16(0);
  out += name;
  out += content;
  const auto central = static_cast<std::uint32_t>(out.size());
  u32(0x02014b50);  // central directory record, made by Unix
  u16(0x031E), u16(10), u16(0), u16(0), u16(0), u16(0x21);
  u32(crc), u32(size), u32(size), u16(nameSize), u16(0), u16(0), u16(0), u16(0);
  u32((0100600u) << 16), u32(0);
  out += name;
  const auto centralSize = static_cast<std::uint32_t>(out.size()) - central;
  u32(0x06054b50);  // end of central directory
  u16(0), u16(0), u16(1), u16(1), u32(centralSize), u32(central), u16(0);
  return out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A target folder inside a sandbox that also holds a victim file the archive must not reach.
class ServicesZip : public testing::Test {
 protected:
  void SetUp() override {
    target_ = sandbox_.Join("target");
    victim_ = sandbox_.Join("victim.txt");
    ASSERT_EQ(mkdir(target_.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(victim_, "unmodified"));
  }

  std::int32_t Extract(const ZipBuilder& builder, std::uint64_t* written = nullptr,
                       const std::function<bool(std::string&)>& patch = nullptr) {
    const std::string archive = sandbox_.Join("report.zip");
    EXPECT_TRUE(builder.WriteTo(archive));
    if (patch) {
      std::string bytes = ReadFile(archive);
      EXPECT_TRUE(patch(bytes));
      EXPECT_TRUE(WriteFile(archive, bytes));
    }
    Zip zip;
    const std::int32_t opened = zip->Open(PathOf(archive), 3, 0);
    EXPECT_EQ(opened, QRVSysStatus::kOk);
    if (opened != QRVSysStatus::kOk) {
      return opened;
    }
    const std::int32_t status = zip->Extract(PathOf(target_), 1, 0);
    if (written != nullptr) {
      *written = zip->GetBytesWritten();
    }
    if (status >= 0) {
      EXPECT_EQ(zip->Close(0), QRVSysStatus::kOk);
    }
    return status;
  }

  void ExpectVictimUntouched() {
    ExpectVictimUntouchedExceptTarget();
    EXPECT_TRUE(PathExists(target_));
  }

  // As ExpectVictimUntouched, after the target itself was removed.
  void ExpectVictimUntouchedExceptTarget() {
    EXPECT_EQ(ReadFile(victim_), "unmodified");
    struct stat st {};
    ASSERT_EQ(lstat(victim_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u) << "no hard link to the victim was made";
    const std::size_t others = PathExists(target_) ? 3u : 2u;
    EXPECT_EQ(CountEntries(sandbox_.path()), others) << "only target, victim and the archive";
  }

  ScopedTempDir sandbox_;
  std::string target_;
  std::string victim_;
};

TEST_F(ServicesZip, ExtractsEveryFileByteIdenticalWithPrivateModes) {
  const std::string big = BinaryBytes(3 * 1024 * 1024 + 17);  // crosses several read blocks
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) {
      s.push_back(static_cast<char>(i));
    }
    return s;
  }();
  ZipBuilder builder;
  builder.File("readme.txt", "hello\r\nworld\n")
      .Directory("logs/")
      .File("logs/app.log", all, true)
      .File("logs/deep/stored.bin", big, false)
      .File("logs/deep/deflated.bin", big, true)
      .File("empty.txt", "")
      .Directory("emptydir/")
      .File("./dot/r\xC3\xA9sum\xC3\xA9.txt", "utf8 name");
  std::uint64_t written = 0;
  ASSERT_EQ(Extract(builder, &written), QRVSysStatus::kOk);

  EXPECT_EQ(ReadFile(target_ + "/readme.txt"), "hello\r\nworld\n");
  EXPECT_EQ(ReadFile(target_ + "/logs/app.log"), all);
  EXPECT_EQ(ReadFile(target_ + "/logs/deep/stored.bin"), big);
  EXPECT_EQ(ReadFile(target_ + "/logs/deep/deflated.bin"), big);
  EXPECT_EQ(ReadFile(target_ + "/dot/r\xC3\xA9sum\xC3\xA9.txt"), "utf8 name");
  EXPECT_TRUE(PathExists(target_ + "/empty.txt"));
  EXPECT_EQ(ReadFile(target_ + "/empty.txt"), "");
  EXPECT_EQ(written, 13 + 256 + 2 * big.size() + 9);

  for (const char* file : {"/readme.txt", "/logs/app.log", "/logs/deep/stored.bin", "/empty.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(S_ISREG(ModeOf(target_ + file)));
    EXPECT_EQ(ModeOf(target_ + file) & 07777, 0600u);
  }
  for (const char* dir : {"/logs", "/logs/deep", "/emptydir", "/dot"}) {
    SCOPED_TRACE(dir);
    EXPECT_TRUE(S_ISDIR(ModeOf(target_ + dir)));
    EXPECT_EQ(ModeOf(target_ + dir) & 07777, 0700u);
  }
  ExpectVictimUntouched();
}

// What Extract tells its progress callback, and the answer it gets.
struct ExtractProgress {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  std::size_t stopAt = SIZE_MAX;  // answer "stop" at this call
  static int Callback(void* context, std::uint64_t done, std::uint64_t total) {
    auto* progress = static_cast<ExtractProgress*>(context);
    progress->calls.emplace_back(done, total);
    return progress->calls.size() >= progress->stopAt ? 1 : 0;
  }
};

TEST_F(ServicesZip, ProgressReportsTheArchiveReadSoFarAndStopsWhenAsked) {
  ZipBuilder builder;
  for (int i = 0; i < 4; ++i) {
    builder.File("part" + std::to_string(i) + ".bin", BinaryBytes(3 << 20), false);
  }
  const std::string archive = sandbox_.Join("report.zip");
  ASSERT_TRUE(builder.WriteTo(archive));
  const std::uint64_t size = ReadFile(archive).size();
  for (const std::size_t stopAt : {SIZE_MAX, std::size_t{3}}) {
    SCOPED_TRACE(stopAt);
    const std::string target = sandbox_.Join("into-" + std::to_string(stopAt % 100));
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ExtractProgress progress;
    progress.stopAt = stopAt;
    Zip zip;
    ASSERT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kOk);
    zip->SetProgress(&ExtractProgress::Callback, &progress);
    const std::int32_t status = zip->Extract(PathOf(target), 1, 0);
    ASSERT_FALSE(progress.calls.empty());
    for (std::size_t i = 0; i < progress.calls.size(); ++i) {
      EXPECT_EQ(progress.calls[i].second, size);
      EXPECT_LE(progress.calls[i].first, size);
      if (i > 0) {
        EXPECT_GE(progress.calls[i].first, progress.calls[i - 1].first);
      }
    }
    if (stopAt == SIZE_MAX) {
      EXPECT_EQ(status, QRVSysStatus::kOk);
      EXPECT_GT(progress.calls.size(), 4u) << "each block, not only each entry";
      EXPECT_EQ(zip->GetBytesWritten(), 4u * (3 << 20));
      EXPECT_EQ(zip->Close(0), QRVSysStatus::kOk);
    } else {
      EXPECT_EQ(status, QRVSysStatus::kCancelled);
      EXPECT_EQ(progress.calls.size(), stopAt) << "nothing more once stopped";
      EXPECT_LT(zip->GetBytesWritten(), 4u * (3 << 20));
    }
  }
}

TEST_F(ServicesZip, OptionZeroFlattensFolders) {
  ZipBuilder builder;
  builder.File("a/b/c.txt", "c").Directory("a/d/");
  const std::string archive = sandbox_.Join("report.zip");
  ASSERT_TRUE(builder.WriteTo(archive));
  Zip zip;
  ASSERT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kOk);
  ASSERT_EQ(zip->Extract(PathOf(target_), 0, 0), QRVSysStatus::kOk);
  EXPECT_EQ(ReadFile(target_ + "/c.txt"), "c");
  EXPECT_EQ(CountEntries(target_), 1u);
}

struct HostileCase {
  const char* name;
  std::function<void(ZipBuilder&, const std::string& victim, const std::string& sandbox)> build;
  std::int32_t status;
  // What the target holds afterwards, checked on top of the untouched victim.
  std::function<void(const std::string& target)> check;
  std::function<bool(std::string& bytes)> patch = nullptr;  // applied to the written archive
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class ServicesZipHostile : public ServicesZip, public testing::WithParamInterface<HostileCase> {};

TEST_P(ServicesZipHostile, FailsExactlyAndLeavesTheVictimAlone) {
  const HostileCase& c = GetParam();
  ZipBuilder builder;
  c.build(builder, victim_, sandbox_.path());
  EXPECT_EQ(Extract(builder, nullptr, c.patch), c.status);
  ExpectVictimUntouched();
  if (c.check) {
    c.check(target_);
  }
}

void NothingCreated(const std::string& target) {
  EXPECT_EQ(CountEntries(target), 0u);
}

const std::string kLongComponent(256, 'n');

INSTANTIATE_TEST_SUITE_P(
    Corpus, ServicesZipHostile,
    testing::Values(
        HostileCase{"zip_slip_parent",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("../victim.txt", "pwned");
                    },
                    QRVSysStatus::kUnsafeEntry, NothingCreated},
        HostileCase{"zip_slip_after_good_entry",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("ok.txt", "fine").File("sub/../../victim.txt", "pwned");
                    },
                    QRVSysStatus::kUnsafeEntry,
                    [](const std::string& t) { EXPECT_EQ(ReadFile(t + "/ok.txt"), "fine"); }},
        HostileCase{"absolute_name",
                    [](ZipBuilder& b, const std::string& victim, const std::string&) {
                      b.File(victim, "pwned");
                    },
                    QRVSysStatus::kUnsafeEntry, NothingCreated},
        HostileCase{"symlink_out_then_file_through_it",
                    [](ZipBuilder& b, const std::string&, const std::string& sandbox) {
                      b.Symlink("escape", sandbox).File("escape/victim.txt", "pwned");
                    },
                    QRVSysStatus::kOk,
                    [](const std::string& t) {
                      EXPECT_TRUE(S_ISDIR(ModeOf(t + "/escape")));
                      EXPECT_EQ(ReadFile(t + "/escape/victim.txt"), "pwned");
                    }},
        HostileCase{"symlink_to_victim_then_file_of_its_name",
                    [](ZipBuilder& b, const std::string& victim, const std::string&) {
                      b.Symlink("link", victim).File("link", "pwned");
                    },
                    QRVSysStatus::kOk,
                    [](const std::string& t) {
                      EXPECT_TRUE(S_ISREG(ModeOf(t + "/link")));
                      EXPECT_EQ(ReadFile(t + "/link"), "pwned");
                    }},
        HostileCase{"hardlink_to_victim",
                    [](ZipBuilder& b, const std::string& victim, const std::string&) {
                      b.Hardlink("hard", victim);
                    },
                    QRVSysStatus::kOk,
                    [](const std::string& t) {
                      if (PathExists(t + "/hard")) {
                        EXPECT_EQ(ReadFile(t + "/hard"), "");
                      }
                    }},
        // libarchive reads a FIFO's mode bits as a plain file: at most an empty regular file.
        HostileCase{"fifo",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("pipe", "", false);
                    },
                    QRVSysStatus::kOk,
                    [](const std::string& t) {
                      if (PathExists(t + "/pipe")) {
                        EXPECT_TRUE(S_ISREG(ModeOf(t + "/pipe")));
                        EXPECT_EQ(ReadFile(t + "/pipe"), "");
                      }
                    },
                    [](std::string& z) { return SetUnixMode(z, "pipe", S_IFIFO | 0644); }},
        HostileCase{"char_device",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("null", "", false);
                    },
                    QRVSysStatus::kOk, NothingCreated,
                    [](std::string& z) { return SetUnixMode(z, "null", S_IFCHR | 0644); }},
        HostileCase{"socket",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("sock", "", false);
                    },
                    QRVSysStatus::kOk, NothingCreated,
                    [](std::string& z) { return SetUnixMode(z, "sock", S_IFSOCK | 0644); }},
        HostileCase{"symlink_by_mode_bits",
                    [](ZipBuilder& b, const std::string& victim, const std::string&) {
                      b.File("modelink", victim, false);
                    },
                    QRVSysStatus::kOk, NothingCreated,
                    [](std::string& z) { return SetUnixMode(z, "modelink", S_IFLNK | 0777); }},
        HostileCase{"newline_in_name",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("evil\nname.txt", "x");
                    },
                    QRVSysStatus::kUnsafeEntry, NothingCreated},
        HostileCase{"escape_sequence_in_name",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("\x1b[2Jclear.txt", "x");
                    },
                    QRVSysStatus::kUnsafeEntry, NothingCreated},
        HostileCase{"delete_char_in_name",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("dir\x7f/x.txt", "x");
                    },
                    QRVSysStatus::kUnsafeEntry, NothingCreated},
        HostileCase{"component_too_long",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("d/" + kLongComponent, "x");
                    },
                    QRVSysStatus::kUnsafeEntry, NothingCreated},
        HostileCase{"name_too_long",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      std::string name;
                      while (name.size() <= 4096) {
                        name += std::string(200, 'd') + "/";
                      }
                      b.File(name + "x", "x");
                    },
                    QRVSysStatus::kUnsafeEntry, NothingCreated},
        HostileCase{"encrypted",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.Encrypt("secret").File("secret.txt", "plain text");
                    },
                    QRVSysStatus::kBadArchive,
                    [](const std::string& t) {
                      EXPECT_FALSE(PathExists(t + "/secret.txt") &&
                                   ReadFile(t + "/secret.txt") == "plain text");
                    }},
        HostileCase{"duplicate_names",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("twice.txt", "first").File("twice.txt", "second");
                    },
                    QRVSysStatus::kExists,
                    [](const std::string& t) { EXPECT_EQ(ReadFile(t + "/twice.txt"), "first"); }},
        HostileCase{"file_then_folder_of_its_name",
                    [](ZipBuilder& b, const std::string&, const std::string&) {
                      b.File("clash", "file").File("clash/inner.txt", "x");
                    },
                    QRVSysStatus::kExists,
                    [](const std::string& t) { EXPECT_EQ(ReadFile(t + "/clash"), "file"); }}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(ServicesZip, NamesWithNothingToCreateAreUnsafe) {
  struct Case {
    const char* name;
    std::string entry;
    std::int32_t status;
  };
  const std::vector<Case> cases = {
      {"empty_name", "", QRVSysStatus::kUnsafeEntry},
      {"only_slash", "/", QRVSysStatus::kUnsafeEntry},
      {"only_dot", ".", QRVSysStatus::kUnsafeEntry},
      {"hand_made_control", "a\tb", QRVSysStatus::kUnsafeEntry},
      {"hand_made_good", "good.txt", QRVSysStatus::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = sandbox_.Join("report.zip");
    ASSERT_TRUE(WriteFile(archive, StoredZip(c.entry, "content")));
    Zip zip;
    ASSERT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kOk);
    EXPECT_EQ(zip->Extract(PathOf(target_), 1, 0), c.status);
    ExpectVictimUntouched();
  }
  EXPECT_EQ(ReadFile(target_ + "/good.txt"), "content");
  EXPECT_EQ(CountEntries(target_), 1u);
}

TEST_F(ServicesZip, FullDiskIsReportedAsNoSpace) {
  // A 1 MiB file system of our own; only where this process may mount one.
  const std::string small = sandbox_.Join("small");
  ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
  if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
    rmdir(small.c_str());
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() {
      umount2(path.c_str(), MNT_DETACH);
      rmdir(path.c_str());
    }
  } unmount{small};
  const std::string archive = sandbox_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().ZeroFile("zeros.bin", 4u << 20).WriteTo(archive));
  {
    // The default budget keeps 64 MiB free, so on this disk it allows nothing at all.
    ScopedEnv noLimit("QRVSYS_EXTRACT_LIMIT", std::nullopt);
    Zip zip;
    ASSERT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kOk);
    EXPECT_EQ(zip->Extract(PathOf(small), 1, 0), QRVSysStatus::kLimitExceeded);
    EXPECT_EQ(zip->GetBytesWritten(), 0u);
  }
  ASSERT_EQ(unlink((small + "/zeros.bin").c_str()) == 0 || errno == ENOENT, true);
  // A limit of our own lets the writes reach the full disk.
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", std::to_string(1ull << 40));
  Zip zip;
  ASSERT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kOk);
  EXPECT_EQ(zip->Extract(PathOf(small), 1, 0), QRVSysStatus::kNoSpace);
}

TEST_F(ServicesZip, BombStopsAtTheByteBudget) {
  constexpr std::uint64_t kLimit = 1 << 20;
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", std::to_string(kLimit));
  ZipBuilder builder;
  builder.File("small.txt", "fits").ZeroFile("bomb.bin", 64ull << 20);
  std::uint64_t written = 0;
  EXPECT_EQ(Extract(builder, &written), QRVSysStatus::kLimitExceeded);
  EXPECT_LE(written, kLimit);
  struct stat st {};
  if (lstat((target_ + "/bomb.bin").c_str(), &st) == 0) {
    EXPECT_LE(static_cast<std::uint64_t>(st.st_size), kLimit);
  }
  EXPECT_EQ(ReadFile(target_ + "/small.txt"), "fits");
  ExpectVictimUntouched();
}

TEST_F(ServicesZip, BudgetCountsAllEntriesTogether) {
  // "a" with its data, then "b" without the last three bytes of its data.
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", std::to_string(2 * (kEntryCost + 1) + 6 + 3));
  ZipBuilder builder;
  builder.File("a", "123456").File("b", "123456");
  EXPECT_EQ(Extract(builder), QRVSysStatus::kLimitExceeded);
  EXPECT_EQ(ReadFile(target_ + "/a"), "123456");
  EXPECT_NE(ReadFile(target_ + "/b"), "123456");
}

TEST_F(ServicesZip, PlantedFileAndLinkInTheTargetAreNeverFollowedOrReplaced) {
  ASSERT_TRUE(WriteFile(target_ + "/planted.txt", "planted"));
  ASSERT_EQ(symlink(sandbox_.path().c_str(), (target_ + "/linkdir").c_str()), 0);
  ASSERT_EQ(symlink(victim_.c_str(), (target_ + "/linkfile").c_str()), 0);
  {
    ZipBuilder builder;
    builder.File("planted.txt", "replaced");
    EXPECT_EQ(Extract(builder), QRVSysStatus::kExists);
    EXPECT_EQ(ReadFile(target_ + "/planted.txt"), "planted");
  }
  {
    ZipBuilder builder;
    builder.File("linkdir/victim.txt", "pwned");
    EXPECT_EQ(Extract(builder), QRVSysStatus::kUnsafeEntry);
  }
  {
    ZipBuilder builder;
    builder.File("linkfile", "pwned");
    EXPECT_EQ(Extract(builder), QRVSysStatus::kExists);
    EXPECT_TRUE(S_ISLNK(ModeOf(target_ + "/linkfile")));
  }
  ExpectVictimUntouched();
}

TEST_F(ServicesZip, OpenRejectsWhatIsNotAReadableZip) {
  const std::string good = sandbox_.Join("good.zip");
  ASSERT_TRUE(ZipBuilder().File("a.txt", std::string(4000, 'a')).WriteTo(good));
  const std::string bytes = ReadFile(good);
  ASSERT_TRUE(WriteFile(sandbox_.Join("text.zip"), "this is plain text, not an archive\n"));
  ASSERT_TRUE(WriteFile(sandbox_.Join("empty.zip"), ""));
  ASSERT_EQ(mkdir(sandbox_.Join("folder.zip").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(sandbox_.Join("unreadable.zip"), bytes));
  ASSERT_EQ(chmod(sandbox_.Join("unreadable.zip").c_str(), 0), 0);
  struct Case {
    const char* name;
    std::string file;
    std::int32_t status;
  };
  std::vector<Case> cases = {
      {"missing", sandbox_.Join("missing.zip"), QRVSysStatus::kNotFound},
      {"plain_text", sandbox_.Join("text.zip"), QRVSysStatus::kBadArchive},
      {"empty_file", sandbox_.Join("empty.zip"), QRVSysStatus::kBadArchive},
      {"folder", sandbox_.Join("folder.zip"), QRVSysStatus::kBadArchive},
  };
  if (geteuid() != 0) {  // root reads a mode-0 file all the same
    cases.push_back({"unreadable", sandbox_.Join("unreadable.zip"), QRVSysStatus::kFailed});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zip zip;
    EXPECT_EQ(zip->Open(PathOf(c.file), 3, 0), c.status);
    EXPECT_LT(zip->Extract(PathOf(target_), 1, 0), 0);
  }
  Zip zip;
  EXPECT_EQ(zip->Open(PathOf(good), 2, 0), QRVSysStatus::kInvalidArgument);
  EXPECT_EQ(zip->Open(QRVSysPath(), 3, 0), QRVSysStatus::kInvalidArgument);
  EXPECT_EQ(CountEntries(target_), 0u);
}

TEST_F(ServicesZip, TruncatedArchiveFailsAndKeepsWhatWasWritten) {
  const std::string good = sandbox_.Join("good.zip");
  const std::string data = BinaryBytes(200000);
  ASSERT_TRUE(
      ZipBuilder().File("first.txt", "complete").File("big.bin", data, false).WriteTo(good));
  const std::string bytes = ReadFile(good);
  const std::string cut = sandbox_.Join("cut.zip");
  ASSERT_TRUE(WriteFile(cut, bytes.substr(0, bytes.size() / 2)));
  Zip zip;
  ASSERT_EQ(zip->Open(PathOf(cut), 3, 0), QRVSysStatus::kOk);
  EXPECT_EQ(zip->Extract(PathOf(target_), 1, 0), QRVSysStatus::kBadArchive);
  EXPECT_EQ(ReadFile(target_ + "/first.txt"), "complete");
}

TEST_F(ServicesZip, CorruptDataFailsTheExtraction) {
  const std::string good = sandbox_.Join("good.zip");
  const std::string data = BinaryBytes(100000);
  ASSERT_TRUE(ZipBuilder().File("data.bin", data, true).WriteTo(good));
  std::string bytes = ReadFile(good);
  // Flip bytes in the middle of the compressed stream, away from every header.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) {
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  }
  const std::string bad = sandbox_.Join("bad.zip");
  ASSERT_TRUE(WriteFile(bad, bytes));
  Zip zip;
  ASSERT_EQ(zip->Open(PathOf(bad), 3, 0), QRVSysStatus::kOk);
  EXPECT_EQ(zip->Extract(PathOf(target_), 1, 0), QRVSysStatus::kBadArchive);
}

TEST_F(ServicesZip, ExtractIsOnceAndNeedsAnExistingTarget) {
  const std::string archive = sandbox_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive));
  {
    Zip zip;
    ASSERT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kOk);
    EXPECT_EQ(zip->Extract(PathOf(sandbox_.Join("missing")), 1, 0), QRVSysStatus::kNotFound);
    EXPECT_FALSE(PathExists(sandbox_.Join("missing")));
  }
  Zip zip;
  ASSERT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kOk);
  EXPECT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kFailed);
  EXPECT_EQ(zip->Extract(PathOf(target_), 1, 0), QRVSysStatus::kOk);
  EXPECT_EQ(zip->Extract(PathOf(target_), 1, 0), QRVSysStatus::kFailed);
  EXPECT_EQ(zip->Close(0), QRVSysStatus::kOk);
  EXPECT_EQ(zip->Close(0), QRVSysStatus::kFailed);
  EXPECT_EQ(ReadFile(target_ + "/a.txt"), "a");
}

// A link swapped in for the target itself would redirect the whole extraction.
TEST_F(ServicesZip, TargetThatIsALinkIsNeverFollowed) {
  const std::string archive = sandbox_.Join("report.zip");
  ASSERT_TRUE(ZipBuilder().File("a.txt", "a").WriteTo(archive));
  const std::string elsewhere = sandbox_.Join("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const std::string link = sandbox_.Join("link");
  ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
  Zip zip;
  ASSERT_EQ(zip->Open(PathOf(archive), 3, 0), QRVSysStatus::kOk);
  EXPECT_EQ(zip->Extract(PathOf(link), 1, 0), QRVSysStatus::kUnsafeEntry);
  EXPECT_EQ(CountEntries(elsewhere), 0u);
}

// `count` symbolic links: entries that are never made, so that only their number counts.
void Links(ZipBuilder& b, int count) {
  for (int i = 0; i < count; ++i) {
    b.Symlink("l" + std::to_string(i), "t");
  }
}

// The shapes of a directory flood: a hundred entries, each about two thousand folders deep, in an
// archive of under a megabyte, against a budget of 1,000 bytes. Nothing is made at all.
TEST_F(ServicesZip, DeepDirectoryFloodStopsBeforeAnyFolderIsMade) {
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", "1000");
  for (const bool asFolders : {true, false}) {
    SCOPED_TRACE(asFolders ? "folder_entries" : "files_implying_folders");
    EXPECT_EQ(Extract(DeepFlood(100, asFolders)), QRVSysStatus::kBadArchive);
    NothingCreated(target_);
    ExpectVictimUntouched();
  }
  // The same flood within the depth bound is stopped by the budget, still before any folder.
  ZipBuilder shallow;
  for (int i = 0; i < 100; ++i) {
    shallow.File(NestedName("e" + std::to_string(i), 64), "x");
  }
  EXPECT_EQ(Extract(shallow), QRVSysStatus::kLimitExceeded);
  NothingCreated(target_);
  ExpectVictimUntouched();
}

class ServicesZipBounds : public ServicesZip, public testing::WithParamInterface<BoundCase> {};

TEST_P(ServicesZipBounds, StopsExactlyAtTheBound) {
  const BoundCase& c = GetParam();
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", std::to_string(c.limit));
  ZipBuilder builder;
  c.build(builder);
  EXPECT_EQ(Extract(builder), c.status);
  ExpectBoundOutcome(c, target_);
  ExpectVictimUntouched();
}

constexpr std::uint64_t kNoByteLimit = 1ull << 40;
constexpr int kMaxEntries = 100000;

// The depth and entry bounds, then the budget's cases.
std::vector<BoundCase> BoundTable() {
  std::vector<BoundCase> cases = {
      BoundCase{"file_64_components_deep_is_made",
                [](ZipBuilder& b) { b.File(NestedName("d", 64), "deep"); },
                kNoByteLimit,
                QRVSysStatus::kOk,
                {NestedName("d", 64)},
                {}},
      BoundCase{"file_65_components_deep_is_refused",
                [](ZipBuilder& b) { b.File(NestedName("d", 65), "deep"); },
                kNoByteLimit,
                QRVSysStatus::kBadArchive,
                {},
                {"d"},
                0},
      BoundCase{"folder_64_components_deep_is_made",
                [](ZipBuilder& b) { b.Directory(NestedName("d", 64) + "/"); },
                kNoByteLimit,
                QRVSysStatus::kOk,
                {NestedName("d", 64)},
                {}},
      BoundCase{
          "folder_65_components_deep_is_refused",
          [](ZipBuilder& b) { b.File("before.txt", "x").Directory(NestedName("d", 65) + "/"); },
          kNoByteLimit,
          QRVSysStatus::kBadArchive,
          {"before.txt"},
          {"d"},
          1},
      // Empty and "." components make nothing, so they do not count.
      BoundCase{"depth_counts_what_is_made",
                [](ZipBuilder& b) {
                  std::string name = "./d";
                  for (int i = 1; i < 64; ++i) {
                    name += "//./c" + std::to_string(i);
                  }
                  b.File(name, "deep");
                },
                kNoByteLimit,
                QRVSysStatus::kOk,
                {NestedName("d", 64)},
                {}},
      BoundCase{"entries_at_the_limit_are_made",
                [](ZipBuilder& b) {
                  Links(b, kMaxEntries - 1);
                  b.File("last.txt", "x");
                },
                kNoByteLimit,
                QRVSysStatus::kOk,
                {"last.txt"},
                {},
                1},
      BoundCase{"entry_over_the_limit_is_refused",
                [](ZipBuilder& b) {
                  Links(b, kMaxEntries);
                  b.File("last.txt", "x");
                },
                kNoByteLimit,
                QRVSysStatus::kBadArchive,
                {},
                {"last.txt"},
                0},
      // Nine implied folders and the file: the limit exactly.
      BoundCase{"implied_folders_at_the_entry_limit",
                [](ZipBuilder& b) {
                  Links(b, kMaxEntries - 10);
                  b.File(NestedName("d", 10), "x");
                },
                kNoByteLimit,
                QRVSysStatus::kOk,
                {NestedName("d", 10)},
                {}},
      // The tenth implied folder is one entry too many: it is not made, nor is the file.
      BoundCase{"implied_folder_over_the_entry_limit",
                [](ZipBuilder& b) {
                  Links(b, kMaxEntries - 10);
                  b.File(NestedName("d", 11), "x");
                },
                kNoByteLimit,
                QRVSysStatus::kBadArchive,
                {NestedName("d", 9)},
                {NestedName("d", 10)}},
      // A folder given as an entry and then used by a file is counted once.
      BoundCase{"given_folder_is_not_implied_again",
                [](ZipBuilder& b) {
                  Links(b, kMaxEntries - 2);
                  b.Directory("d/").File("d/f", "x");
                },
                kNoByteLimit,
                QRVSysStatus::kOk,
                {"d/f"},
                {}},
  };
  for (BoundCase& c : BudgetCases()) {
    cases.push_back(std::move(c));
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, ServicesZipBounds, testing::ValuesIn(BoundTable()),
                         [](const testing::TestParamInfo<BoundCase>& info) {
                           return std::string(info.param.name);
                         });

// Names as deep and as long as allowed, so that their full paths are longer than PATH_MAX: the
// budget stops them, and removing the target takes away everything that was made.
TEST_F(ServicesZip, WhatAStoppedFloodMadeIsRemovedWithItsTarget) {
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", std::to_string(1 << 20));
  const std::string component(62, 'c');
  ZipBuilder builder;
  for (int i = 10; i < 100; ++i) {
    const std::string name = NestedName(std::to_string(i), 64, component);
    ASSERT_LE(name.size(), 4096u);
    builder.File(name, "x");
  }
  EXPECT_EQ(Extract(builder), QRVSysStatus::kLimitExceeded);
  EXPECT_GT(CountEntries(target_), 1u);
  QRVSysPath target = PathOf(target_);
  EXPECT_EQ(target.Remove(1), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(target_));
  ExpectVictimUntouchedExceptTarget();
}

// Opened before it is looked at, a FIFO would hold the caller until a writer comes.
TEST_F(ServicesZip, OpenRefusesWhatIsNotARegularFileWithoutWaiting) {
  const std::string fifo = sandbox_.Join("fifo.zip");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = sandbox_.Join("link.zip");
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"fifo", fifo},
      {"link_to_fifo", link},
      {"character_device", "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRVSysPath path = PathOf(c.path);
    Zip zip;
    std::future<std::int32_t> opened =
        std::async(std::launch::async, [&] { return zip->Open(path, 3, 0); });
    if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "Open is still waiting";
      // A writer of our own lets the stuck open return, so that the test ends.
      const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      opened.wait();
      close(writer);
    }
    EXPECT_EQ(opened.get(), QRVSysStatus::kBadArchive);
    EXPECT_LT(zip->Extract(PathOf(target_), 1, 0), 0);
  }
  EXPECT_EQ(CountEntries(target_), 0u);
}

}  // namespace
