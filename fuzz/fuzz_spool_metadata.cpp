// SPDX-License-Identifier: MIT
// A pending report's metadata.json -> the spool's reader, through the spool's own functions on a
// real spool. Whatever the bytes, a report read has sane values, and what the spool writes back for
// it reads back as the same report: writing it again gives the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PluginFiles.h"
#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "Spool.h"
#include "StateFiles.h"

namespace {

constexpr const char* kUuid = "5d41402a-bc4b-2a76-b971-9d911017c592";

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The spool and its one report, made once; the spool lives in memory where there is a tmpfs, so
// that writing the metadata costs no disk.
struct Fixture {
  Fixture() {
    config.spool.dir = dir.Join("spool");
    std::string why;
    Require(spool.Open(config, true, why) == Spool::OpenResult::kOpen);
    const std::string archive = dir.Join("report.zip");
    Require(WriteFile(archive, "PK\x05\x06" + std::string(18, '\0')));
    long long size = 0;
    const int fd = OpenRegularFileForRead(archive, size);
    Require(fd >= 0);
    report.name = FileNameOf(kUuid);
    report.uuid = kUuid;
    report.attempts = 1;
    report.archive = "report.zip";
    report.lastReason = "the server answered HTTP 503";
    report.server = "http://127.0.0.1:9/upload";
    Require(spool.Create(report, "http://127.0.0.1:9/upload", fd, why));
    CloseFile(fd);
    metadata = config.spool.dir + "/" + report.name + "/metadata.json";
  }
  ScopedEnv base{"QRVSYS_TEST_TMP_BASE", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"};
  ScopedTempDir dir;
  HttpConfig config;
  Spool spool;
  PendingReport report;
  std::string metadata;
};

// The metadata file in place, private as the spool keeps it.
bool Replace(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  const bool written = WriteAll(fd, data, size);
  close(fd);
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (!Replace(fixture.metadata, data, size)) {
    return 0;
  }
  PendingReport read;
  std::string address;
  std::string why;
  if (!fixture.spool.Read(fixture.report.name, read, address, why)) {
    Require(!why.empty());
    return 0;
  }
  Require(read.name == fixture.report.name && read.attempts >= 1 && !read.archive.empty() &&
          read.archive[0] != '.' && !address.empty());
  // What the spool writes for the report it read is read as that report again.
  Require(fixture.spool.WriteMetadata(read, why));
  const std::string written = ReadFile(fixture.metadata);
  PendingReport reread;
  Require(fixture.spool.Read(fixture.report.name, reread, address, why));
  Require(fixture.spool.WriteMetadata(reread, why));
  Require(ReadFile(fixture.metadata) == written);
  Require(reread.uuid == read.uuid && reread.flags == read.flags &&
          reread.attempts == read.attempts && reread.firstFailure == read.firstFailure &&
          reread.nextAttempt == read.nextAttempt && reread.archive == read.archive &&
          reread.lastReason == read.lastReason && reread.server == read.server &&
          reread.form.has_value() == read.form.has_value());
  return 0;
}
