// SPDX-License-Identifier: MIT
// The reader behind QRVSysZipFile, one for each system. What is the same on every system is here
// and in QRVSysZipFile.cpp: the archive object's checks of its arguments, the libarchive reader,
// the rules every entry read through it meets, the writing of its data and the progress. Each
// system opens the archive and the target and makes the folders and files
// (QRVSysZipFile_posix.cpp, QRVSysZipFile_win.cpp). One thread at a time.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "QRVSysZipBounds.h"
#include "ZINFramework/QRVSysZipFile.h"

class QRVSysZipFilePrivate {
 public:
  // The system's reader; throws std::bad_alloc as new does.
  static QRVSysZipFilePrivate* Make();
  virtual ~QRVSysZipFilePrivate() = default;
  QRVSysZipFilePrivate(const QRVSysZipFilePrivate&) = delete;
  QRVSysZipFilePrivate& operator=(const QRVSysZipFilePrivate&) = delete;

  // `path` and `target` are native paths, never empty. Each gives 0 or a negative status.
  virtual std::int32_t Open(const std::string& path) = 0;
  virtual std::int32_t Extract(const std::string& target, bool keepFolders) = 0;
  virtual std::int32_t Close() = 0;

  std::uint64_t bytesWritten = 0;
  QRVSysZipFile::Progress progress = nullptr;
  void* progressContext = nullptr;

  // Where the data of one entry goes, through the system's own calls.
  class EntryFile {
   public:
    virtual ~EntryFile() = default;
    // Moves to `offset` from the start, leaving a hole; false when it cannot.
    virtual bool Seek(std::uint64_t offset) = 0;
    // Writes all of `data`: 0, or the status of the failed write.
    virtual std::int32_t Write(const char* data, std::size_t size) = 0;
    // Makes the file `length` bytes long when it is shorter (a hole at the end): 0 or a status.
    virtual std::int32_t Extend(std::uint64_t length) = 0;
  };

 protected:
  QRVSysZipFilePrivate() = default;

  struct ArchiveReader {
    ArchiveReader() = default;
    ~ArchiveReader() { Free(); }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    int Free() {
      int rc = ARCHIVE_OK;
      if (handle != nullptr) {
        rc = archive_read_free(handle);
        handle = nullptr;
      }
      return rc;
    }
    archive* handle = nullptr;
  };

  // Makes reader_ a reader of ZIP archives and nothing else; false when libarchive cannot.
  bool NewReader();
  // True when the caller asked to stop.
  bool Stopped() const;
  // Gives each entry libarchive reads to `extract`, in the archive's order, until the end, the
  // first failure or a stop.
  std::int32_t ExtractEntries(const std::function<std::int32_t(archive_entry*)>& extract);
  // The rules of `entry`, whose name as stored is `name` (UTF-8), read by `rules`: splits it into
  // components_ and admits it (QRVSysZipRules::AdmitEntry). Links, devices, FIFOs and sockets are
  // never created; their data is skipped with the entry.
  std::int32_t Admit(archive_entry* entry, std::string_view name,
                     const QRVSysZipRules::NameRules& rules, bool keepFolders, bool& isDirectory,
                     bool& make);
  // False when the entry says it holds more than is left of the budget: it is then stopped before
  // a byte of it is written.
  bool Fits(archive_entry* entry) const;
  // Writes the data of the entry just read to `file`, as far as the budget goes.
  std::int32_t WriteData(EntryFile& file);

  ArchiveReader reader_;
  std::uint64_t archiveSize_ = 0;
  bool extracted_ = false;
  std::vector<std::string> components_;
  QRVSysZipRules::Bounds bounds_;
};
