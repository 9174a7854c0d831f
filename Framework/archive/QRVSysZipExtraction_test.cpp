// SPDX-License-Identifier: MIT
// The archive service's reading through the central directory: one view of every entry (a local
// header that disagrees makes the entry damaged), data checked against its record, and the same
// outcome on one thread or several, whatever the timing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryHeavyArchives.h"
#include "HostileArchives.h"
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

// Where the local header and the central record of `name` lie in a written archive.
struct Headers {
  std::size_t local = std::string::npos;
  std::size_t central = std::string::npos;
};

std::uint32_t Get(const std::string& z, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = v << 8 | static_cast<unsigned char>(z[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

void Put(std::string& z, std::size_t at, int bytes, std::uint32_t v) {
  for (int i = 0; i < bytes; ++i) {
    z[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

Headers Find(const std::string& z, const std::string& name) {
  Headers h;
  for (const auto& [signature, nameAt, lengthAt, slot] :
       {std::tuple{std::string("PK\x03\x04", 4), 30u, 26u, &h.local},
        std::tuple{std::string("PK\x01\x02", 4), 46u, 28u, &h.central}}) {
    for (std::size_t at = z.find(signature); at != std::string::npos;
         at = z.find(signature, at + 4)) {
      if (Get(z, at + lengthAt, 2) == name.size() &&
          z.compare(at + nameAt, name.size(), name) == 0) {
        *slot = at;
        break;
      }
    }
  }
  return h;
}

// Local header fields and central record fields, by offset from their signature.
constexpr std::size_t kLocalFlags = 6, kLocalMethod = 8, kLocalCrc = 14, kLocalCompressed = 18,
                      kLocalSize = 22, kLocalName = 30;
constexpr std::size_t kCentralCrc = 16, kCentralSize = 24;

std::string Text(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i) {
    s += "line " + std::to_string(i) + " of a log that compresses well\n";
  }
  s.resize(size);
  return s;
}

// How the data of an extraction is written: by how many workers, and from which size on an
// entry is inflated on one thread and written on another (the output blocks handed over).
struct Writing {
  const char* name;
  int workers;
  const char* overlapFrom;  // QRVSYS_EXTRACT_OVERLAP_FROM
};

// The plain way first, the one every other is held to: one thread, every entry written where it
// is inflated; then the same thread handing every entry's blocks over, then several workers
// doing so.
constexpr Writing kWritings[] = {{"one_thread", 1, "18446744073709551615"},
                                 {"one_thread_handing_over", 1, "0"},
                                 {"four_workers_handing_over", 4, "0"}};

// What an extraction left below the directory `dir` (closed here), walked by descriptor since
// paths may pass PATH_MAX: each path below `prefix` with its type and, for a file, its bytes.
void Walk(int dir, const std::string& prefix, std::map<std::string, std::string>& tree) {
  DIR* stream = ::fdopendir(dir);
  ASSERT_NE(stream, nullptr);
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat st {};
    ASSERT_EQ(::fstatat(::dirfd(stream), name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
    const std::string path = prefix + name;
    if (S_ISDIR(st.st_mode)) {
      tree[path] = "folder";
      const int below =
          ::openat(::dirfd(stream), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ASSERT_GE(below, 0);
      Walk(below, path + "/", tree);
    } else if (S_ISREG(st.st_mode)) {
      std::string bytes;
      const int fd = ::openat(::dirfd(stream), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      char block[65536];
      for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) {
        bytes.append(block, static_cast<std::size_t>(n));
      }
      ::close(fd);
      tree[path] = "file:" + bytes;
    } else {
      tree[path] = "other";
    }
  }
  ::closedir(stream);
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> tree;
  const int top = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  EXPECT_GE(top, 0);
  if (top >= 0) {
    Walk(top, "", tree);
  }
  return tree;
}

// A target folder inside a sandbox that also holds a victim file the archive must not reach.
class ServicesZipDirectory : public testing::Test {
 protected:
  void SetUp() override {
    victim_ = sandbox_.Join("victim.txt");
    ASSERT_TRUE(WriteFile(victim_, kVictimText));
  }

  // A fresh target for each extraction; `workers` threads write the data.
  std::int32_t Extract(const std::string& archive, int workers, std::uint64_t* written = nullptr,
                       QRVSysZipFile::Progress progress = nullptr, void* context = nullptr,
                       const char* overlapFrom = nullptr) {
    target_ = sandbox_.Join("target" + std::to_string(++runs_));
    EXPECT_EQ(mkdir(target_.c_str(), 0700), 0);
    ScopedEnv threads("QRVSYS_EXTRACT_WORKERS", std::to_string(workers));
    std::optional<ScopedEnv> overlap;
    if (overlapFrom != nullptr) {
      overlap.emplace("QRVSYS_EXTRACT_OVERLAP_FROM", overlapFrom);
    }
    QRVSysZipFile* zip = nullptr;
    EXPECT_EQ(QRVSysMakeZipFile(zip), QRVSysStatus::kOk);
    zip->SetProgress(progress, context);
    std::int32_t status = zip->Open(PathOf(archive), 3, 0);
    EXPECT_EQ(status, QRVSysStatus::kOk);
    if (status == QRVSysStatus::kOk) {
      status = zip->Extract(PathOf(target_), 1, 0);
      if (written != nullptr) {
        *written = zip->GetBytesWritten();
      }
      if (status >= 0) {
        EXPECT_EQ(zip->Close(0), QRVSysStatus::kOk);
      }
    }
    zip->Release(1);
    return status;
  }

  std::int32_t Extract(const std::string& archive, const Writing& writing) {
    return Extract(archive, writing.workers, nullptr, nullptr, nullptr, writing.overlapFrom);
  }

  // Extracts `archive` every way data can be written: the same status each time, and where one
  // thread wrote, the very same files, byte for byte, whatever failed and wherever.
  void ExpectTheSameEveryWay(const std::string& archive, std::int32_t status,
                             const std::function<void(const std::string& target)>& check) {
    std::map<std::string, std::string> plain;
    for (const Writing& writing : kWritings) {
      SCOPED_TRACE(writing.name);
      EXPECT_EQ(Extract(archive, writing), status);
      ExpectVictimUntouched();
      if (check) {
        check(target_);
      }
      if (writing.workers == 1) {
        const std::map<std::string, std::string> tree = Snapshot(target_);
        if (&writing == &kWritings[0]) {
          plain = tree;
        } else {
          EXPECT_TRUE(tree == plain) << "not the files one thread writes";
        }
      }
    }
  }

  std::string Archive(const ZipBuilder& builder,
                      const std::function<bool(std::string&)>& patch = nullptr) {
    const std::string archive = sandbox_.Join("report" + std::to_string(++archives_) + ".zip");
    EXPECT_TRUE(builder.WriteTo(archive));
    if (patch) {
      std::string bytes = ReadFile(archive);
      EXPECT_TRUE(patch(bytes));
      EXPECT_TRUE(WriteFile(archive, bytes));
    }
    return archive;
  }

  void ExpectVictimUntouched() {
    EXPECT_EQ(ReadFile(victim_), kVictimText);
    struct stat st {};
    ASSERT_EQ(lstat(victim_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
  }

  ScopedTempDir sandbox_;
  std::string victim_;
  std::string target_;
  int runs_ = 0;
  int archives_ = 0;
};

struct HeaderCase {
  const char* name;
  std::function<void(ZipBuilder&)> build;
  std::function<bool(std::string&)> patch;
  std::int32_t status;
  std::function<void(const std::string& target)> check = nullptr;
  const char* limit = nullptr;  // QRVSYS_EXTRACT_LIMIT
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class ServicesZipHeaders : public ServicesZipDirectory,
                           public testing::WithParamInterface<HeaderCase> {};

TEST_P(ServicesZipHeaders, EndsTheSameWhicheverWayTheDataIsWritten) {
  const HeaderCase& c = GetParam();
  std::optional<ScopedEnv> limit;
  if (c.limit != nullptr) {
    limit.emplace("QRVSYS_EXTRACT_LIMIT", c.limit);
  }
  ZipBuilder builder;
  c.build(builder);
  ExpectTheSameEveryWay(Archive(builder, c.patch), c.status, c.check);
}

std::uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Sets the size a record announces, in the central record and (when it records one) the local
// header, so that both agree and only the data tells otherwise.
std::function<bool(std::string&)> AnnouncedSize(const std::string& name, std::uint32_t size) {
  return [name, size](std::string& z) {
    const Headers h = Find(z, name);
    if (h.local == std::string::npos || h.central == std::string::npos) {
      return false;
    }
    Put(z, h.central + kCentralSize, 4, size);
    if (Get(z, h.local + kLocalSize, 4) != 0) {
      Put(z, h.local + kLocalSize, 4, size);
    }
    return true;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServicesZipHeaders,
    testing::Values(
        // The central directory says "ab/victim.txt", the local header "../victim.txt".
        HeaderCase{"local_name_differs",
                   [](ZipBuilder& b) { b.File("ab/victim.txt", "pwned", false); },
                   [](std::string& z) {
                     const Headers h = Find(z, "ab/victim.txt");
                     if (h.local == std::string::npos) {
                       return false;
                     }
                     z.replace(h.local + kLocalName, 13, "../victim.txt");
                     return true;
                   },
                   QRVSysStatus::kBadArchive,
                   [](const std::string& t) { EXPECT_FALSE(PathExists(t + "/ab/victim.txt")); }},
        HeaderCase{"local_method_differs",
                   [](ZipBuilder& b) { b.File("m.txt", "stored data", false); },
                   [](std::string& z) {
                     const Headers h = Find(z, "m.txt");
                     Put(z, h.local + kLocalMethod, 2, 8);
                     return h.local != std::string::npos;
                   },
                   QRVSysStatus::kBadArchive,
                   [](const std::string& t) { EXPECT_FALSE(PathExists(t + "/m.txt")); }},
        HeaderCase{"local_size_differs",
                   [](ZipBuilder& b) { b.File("s.txt", "sixteen bytes!!!", false); },
                   [](std::string& z) {
                     const Headers h = Find(z, "s.txt");
                     Put(z, h.local + kLocalCompressed, 4, 10);
                     Put(z, h.local + kLocalSize, 4, 10);
                     return h.local != std::string::npos;
                   },
                   QRVSysStatus::kBadArchive,
                   [](const std::string& t) { EXPECT_FALSE(PathExists(t + "/s.txt")); }},
        HeaderCase{"local_checksum_differs",
                   [](ZipBuilder& b) { b.File("c.txt", "checked", false); },
                   [](std::string& z) {
                     const Headers h = Find(z, "c.txt");
                     Put(z, h.local + kLocalCrc, 4, Get(z, h.central + kCentralCrc, 4) ^ 1);
                     return h.local != std::string::npos;
                   },
                   QRVSysStatus::kBadArchive},
        HeaderCase{"local_encryption_differs",
                   [](ZipBuilder& b) { b.File("e.txt", "plain", false); },
                   [](std::string& z) {
                     const Headers h = Find(z, "e.txt");
                     Put(z, h.local + kLocalFlags, 2, Get(z, h.local + kLocalFlags, 2) | 1);
                     return h.local != std::string::npos;
                   },
                   QRVSysStatus::kBadArchive},
        HeaderCase{"checksum_mismatch",
                   [](ZipBuilder& b) { b.File("ok.txt", "fine").File("d.txt", Text(100000)); },
                   [](std::string& z) {
                     const Headers h = Find(z, "d.txt");
                     Put(z, h.central + kCentralCrc, 4, Get(z, h.central + kCentralCrc, 4) ^ 1);
                     return h.central != std::string::npos;
                   },
                   QRVSysStatus::kBadArchive,
                   [](const std::string& t) { EXPECT_EQ(ReadFile(t + "/ok.txt"), "fine"); }},
        // Past what the record announces nothing is written.
        HeaderCase{"data_longer_than_announced",
                   [](ZipBuilder& b) { b.File("d.txt", Text(100000)); },
                   AnnouncedSize("d.txt", 1000), QRVSysStatus::kBadArchive,
                   [](const std::string& t) { EXPECT_LE(SizeOf(t + "/d.txt"), 1000u); }},
        HeaderCase{"data_shorter_than_announced",
                   [](ZipBuilder& b) { b.File("d.txt", Text(100000)); },
                   AnnouncedSize("d.txt", 200000), QRVSysStatus::kBadArchive,
                   [](const std::string& t) { EXPECT_LE(SizeOf(t + "/d.txt"), 100000u); }},
        HeaderCase{"stored_data_shorter_than_announced",
                   [](ZipBuilder& b) { b.File("s.bin", Text(5000), false); },
                   AnnouncedSize("s.bin", 4000), QRVSysStatus::kBadArchive},
        // A bomb that announces 1,000 bytes and inflates past the budget is a bomb all the same.
        HeaderCase{"bomb_announcing_less", [](ZipBuilder& b) { b.ZeroFile("zeros.bin", 8u << 20); },
                   AnnouncedSize("zeros.bin", 1000), QRVSysStatus::kLimitExceeded,
                   [](const std::string& t) { EXPECT_LE(SizeOf(t + "/zeros.bin"), 1000u); },
                   kBombLimit},
        // A directory that cannot be read whole leaves the archive to libarchive, as before.
        HeaderCase{"damaged_central_directory",
                   [](ZipBuilder& b) { b.File("a.txt", "a").File("b.txt", "b"); },
                   [](std::string& z) {
                     const Headers h = Find(z, "b.txt");
                     z[h.central + 2] = 'X';
                     return h.central != std::string::npos;
                   },
                   QRVSysStatus::kBadArchive}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// Many entries of every kind of size, stored and deflated, one large enough to be written on a
// thread of its own: byte for byte the same on one thread and on several.
TEST_F(ServicesZipDirectory, SeveralWorkersWriteEveryFileByteIdentical) {
  ZipBuilder builder;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "logs/s" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".log";
    files.emplace_back(name, Text(static_cast<std::size_t>(i) * 97));
  }
  files.emplace_back("memory.dmp", Text(6u << 20));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    builder.File(files[i].first, files[i].second, i % 3 != 0);
    total += files[i].second.size();
  }
  const std::string archive = Archive(builder);
  for (const auto& [workers, overlapFrom] :
       {std::pair{1, "18446744073709551615"}, std::pair{1, "0"}, std::pair{2, "0"},
        std::pair{8, static_cast<const char*>(nullptr)}}) {
    SCOPED_TRACE(workers);
    SCOPED_TRACE(overlapFrom == nullptr ? "from 4 MiB" : overlapFrom);
    std::uint64_t written = 0;
    ASSERT_EQ(Extract(archive, workers, &written, nullptr, nullptr, overlapFrom),
              QRVSysStatus::kOk);
    EXPECT_EQ(written, total);
    for (const auto& [name, content] : files) {
      ASSERT_EQ(ReadFile(target_ + "/" + name), content) << name;
      struct stat st {};
      ASSERT_EQ(lstat((target_ + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
  }
}

// Two faults far apart: the status is always the earlier one's, and every entry before it is
// written whole, however the workers happen to run.
TEST_F(ServicesZipDirectory, TheFirstFailureInEntryOrderDecidesWhateverTheTiming) {
  struct Case {
    const char* name;
    int unsafeAt;
    int damagedAt;
    std::int32_t status;
  };
  const Case cases[] = {{"damaged_data_first", 250, 120, QRVSysStatus::kBadArchive},
                        {"unsafe_name_first", 120, 250, QRVSysStatus::kUnsafeEntry}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipBuilder builder;
    for (int i = 0; i < 300; ++i) {
      const std::string name = i == c.unsafeAt ? "../victim.txt" : "f" + std::to_string(i);
      builder.File(name, Text(20000 + static_cast<std::size_t>(i)));
    }
    const std::string damaged = "f" + std::to_string(c.damagedAt);
    const std::string archive = Archive(builder, [&](std::string& z) {
      const Headers h = Find(z, damaged);
      Put(z, h.central + kCentralCrc, 4, Get(z, h.central + kCentralCrc, 4) ^ 1);
      return h.central != std::string::npos;
    });
    const int first = std::min(c.unsafeAt, c.damagedAt);
    for (int run = 0; run < 5; ++run) {
      EXPECT_EQ(Extract(archive, 4), c.status);
      for (int i = 0; i < first; ++i) {
        ASSERT_EQ(ReadFile(target_ + "/f" + std::to_string(i)),
                  Text(20000 + static_cast<std::size_t>(i)))
            << i;
      }
      ExpectVictimUntouched();
    }
  }
}

struct ProgressLog {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  int calls = 0;
  int stopAt = -1;  // the call that answers "stop"
};

int LogProgress(void* context, std::uint64_t, std::uint64_t) {
  auto* log = static_cast<ProgressLog*>(context);
  std::lock_guard lock(log->mutex);
  log->threads.insert(std::this_thread::get_id());
  return ++log->calls == log->stopAt ? 1 : 0;
}

// Progress comes on the calling thread only; a stop ends every worker before Extract returns.
TEST_F(ServicesZipDirectory, ProgressStaysOnTheCallingThreadAndAStopEndsEveryWorker) {
  ZipBuilder builder;
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) {
    builder.File("f" + std::to_string(i), Text(200000));
  }
  const std::string archive = Archive(builder);
  {
    ProgressLog log;
    EXPECT_EQ(Extract(archive, 4, nullptr, &LogProgress, &log), QRVSysStatus::kOk);
    EXPECT_GT(log.calls, 0);
    EXPECT_EQ(log.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(CountEntries(target_), static_cast<std::size_t>(kFiles));
  }
  ProgressLog log;
  log.stopAt = 3;
  EXPECT_EQ(Extract(archive, 4, nullptr, &LogProgress, &log), QRVSysStatus::kCancelled);
  const std::size_t made = CountEntries(target_);
  EXPECT_LT(made, static_cast<std::size_t>(kFiles));
  // Every worker has ended: the target can be removed and stays removed.
  QRVSysPath target = PathOf(target_);
  EXPECT_EQ(target.Remove(1), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(target_));
  EXPECT_EQ(log.calls, 3);
}

// The shared corpus of hostile archives ends exactly as on one thread writing where it inflates,
// however the data is written.
TEST_F(ServicesZipDirectory, HostileCorpusEndsTheSameWhicheverWayTheDataIsWritten) {
  ScopedEnv limit("QRVSYS_EXTRACT_LIMIT", kBombLimit);
  for (const HostileCase& c : HostileCorpus()) {
    SCOPED_TRACE(c.name);
    const std::string archive = sandbox_.Join(std::string(c.name) + ".zip");
    ASSERT_TRUE(c.make(archive, victim_));
    QRVSysZipFile* zip = nullptr;
    ASSERT_EQ(QRVSysMakeZipFile(zip), QRVSysStatus::kOk);
    const std::int32_t opened = zip->Open(PathOf(archive), 3, 0);
    zip->Release(1);
    if (opened != QRVSysStatus::kOk) {
      continue;  // refused at the open: no extraction to compare
    }
    ExpectTheSameEveryWay(archive, c.status, [&](const std::string& target) {
      for (const std::string& file : c.expectedFiles) {
        struct stat st {};
        EXPECT_EQ(lstat((target + "/" + file).c_str(), &st), 0) << file;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
      }
    });
  }
}

// The directory-heavy archives (deep, wide, implied folders, links between them) too.
TEST_F(ServicesZipDirectory, DirectoryHeavyArchivesEndTheSameWhicheverWayTheDataIsWritten) {
  for (const auto& [name, zip] : DirectoryHeavySeeds()) {
    SCOPED_TRACE(name);
    const std::string archive = sandbox_.Join(name);
    ASSERT_TRUE(zip.WriteTo(archive));
    ExpectTheSameEveryWay(archive, Extract(archive, kWritings[0]), nullptr);
  }
}

}  // namespace
