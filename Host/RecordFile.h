// SPDX-License-Identifier: MIT
// The record file named by --record. Every open of its name is made without waiting (a FIFO or a
// device never holds it) and goes on only for a regular file; the status goes back only to the
// file that was read, whatever the name points at by then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "QRVSysIRSendReportUI/SendReportRecord.h"

class RecordFile {
 public:
  // Reads one record from `path`. Gives false, with `error` holding one line, unless `path` is a
  // regular file of exactly one record.
  bool Read(const std::string& path, SendReportRecord& record, std::string& error);
  // Writes `record` over the file that was read. False when the name no longer leads to that file,
  // the file may not be written, or the write fails.
  bool WriteBack(const SendReportRecord& record) const;

  // Which file a name led to: device and inode on POSIX, volume serial number and file index on
  // Windows.
  struct Identity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const Identity&) const = default;
  };

  // What one read of the file gave.
  struct Contents {
    long long size = 0;  // the file's size when it was opened
    std::string bytes;   // what was read, at most the limit asked for
    Identity identity;
  };

 private:
  // The system's part: opens `path` for reading (a regular file only), reads at most `limit` bytes
  // and closes it. False with `why` saying what was wrong.
  static bool ReadRegularFile(const std::string& path, std::size_t limit, Contents& contents,
                              std::string& why);
  // Opens `path` for writing only when it is still the regular file `identity`, writes `bytes` at
  // its start and cuts it there. False when it is another file, or the write or close fails.
  static bool WriteOverSameFile(const std::string& path, const Identity& identity,
                                const void* bytes, std::size_t size);

  std::string path_;
  bool read_ = false;
  Identity identity_;
};
