// SPDX-License-Identifier: MIT
// The report archive as the collector forms let libarchive read it: every entry under the name
// it is stored with, and where each entry's data lies for a reader that goes past libarchive.
//
// libarchive takes an entry name that holds '\' and no '/' for a Windows path and turns its
// backslashes into slashes; a trailing one then makes the file a folder, whose data it never
// gives, so such an entry would vanish from the form. This source reads the archive's central
// directory first and shows libarchive the local header of each such entry with the host byte of
// a Unix archiver, for which libarchive leaves the name as it is. Every other byte is the file's.
#pragma once

#include <archive.h>

#include <cstdint>
#include <vector>

#include "ZipDirectory.h"

// The data of one entry as libarchive reads it: where it starts, how it is stored, and what the
// entry's headers say it is once libarchive has merged its local header with its central record.
struct EntryData {
  long long offset = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
};

class StoredNameSource {
 public:
  // `fd` is the archive, a regular file of `size` bytes, read with pread whatever its position.
  StoredNameSource(int fd, long long size);
  StoredNameSource(const StoredNameSource&) = delete;
  StoredNameSource& operator=(const StoredNameSource&) = delete;

  // Opens `reader` (a ZIP reader not yet opened) on the archive; libarchive's result.
  int Open(archive* reader);

  // Whether libarchive reads the entries from the central directory this source read (it went
  // to the directory's start), each from the local header its record names; otherwise it reads
  // them as a stream, one local header after another.
  bool ReadsFromDirectory() const { return directorySought_; }

  // The entry whose data starts at `dataStart`, where libarchive stands once it has read the
  // entry's header, when nothing leaves room for doubt about what libarchive reads: it went to
  // the central directory this source read (so it reads each entry from its record), one record
  // alone names that local header, the header is a plain one (stored or deflated, no encryption,
  // no ZIP64 sizes) and the entry has compressed data. False otherwise.
  bool Locate(long long dataStart, EntryData& data) const;

 private:
  static la_ssize_t Read(archive* reader, void* self, const void** buffer);
  static la_int64_t Seek(archive* reader, void* self, la_int64_t offset, int whence);
  static la_int64_t Skip(archive* reader, void* self, la_int64_t request);

  int fd_;
  long long size_;
  long long offset_ = 0;
  std::vector<char> block_;
  std::vector<long long> hostBytes_;  // offsets of the bytes shown as a Unix host, increasing
  std::vector<ZipRecord> records_;    // by local header offset, those inside the file
  long long directoryStart_ = -1;
  bool directorySought_ = false;  // libarchive went to the directory's start
};
