// SPDX-License-Identifier: MIT
// The report archive as the collector forms let libarchive read it: every entry under the name
// it is stored with.
//
// libarchive takes an entry name that holds '\' and no '/' for a Windows path and turns its
// backslashes into slashes; a trailing one then makes the file a folder, whose data it never
// gives, so such an entry would vanish from the form. This source reads the archive's central
// directory first and shows libarchive the local header of each such entry with the host byte of
// a Unix archiver, for which libarchive leaves the name as it is. Every other byte is the file's.
#pragma once

#include <archive.h>

#include <vector>

class StoredNameSource {
 public:
  // `fd` is the archive, a regular file of `size` bytes, read with pread whatever its position.
  StoredNameSource(int fd, long long size);
  StoredNameSource(const StoredNameSource&) = delete;
  StoredNameSource& operator=(const StoredNameSource&) = delete;

  // Opens `reader` (a ZIP reader not yet opened) on the archive; libarchive's result.
  int Open(archive* reader);

 private:
  static la_ssize_t Read(archive* reader, void* self, const void** buffer);
  static la_int64_t Seek(archive* reader, void* self, la_int64_t offset, int whence);
  static la_int64_t Skip(archive* reader, void* self, la_int64_t request);

  int fd_;
  long long size_;
  long long offset_ = 0;
  std::vector<char> block_;
  std::vector<long long> hostBytes_;  // offsets of the bytes shown as a Unix host, increasing
};
