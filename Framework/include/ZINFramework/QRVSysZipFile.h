// SPDX-License-Identifier: MIT
// The ZIP archive service. Extraction writes only below its target directory: an entry whose name
// is absolute, holds a ".." component, is empty, over-long or holds a control character fails the
// extraction; symbolic links, hard links, devices and FIFOs are skipped; nothing of an owner,
// permission, ACL, attribute or flag is restored (files 0600, directories 0700); an existing file
// is never overwritten or followed. A byte budget stops a decompression bomb (kLimitExceeded): at
// most max(1 GiB, 200 x the archive's size) bytes, never more than the free space less 64 MiB, or
// the number of bytes in QRVSYS_EXTRACT_LIMIT when that is set. Every entry spends 4096 bytes plus
// the bytes of its name, besides its data; so does every folder made because a longer name implies
// it. An entry name deeper than 64 components, or more than 100,000 entries (implied folders
// included), fails the extraction as a bad archive (kBadArchive). The archive must be a regular
// file; opening anything else, a FIFO included, fails at once (kBadArchive).
// An archive whose central directory describes it whole (stored and deflated entries; on
// Windows, names in ASCII or flagged as UTF-8) is read through that directory alone, its data
// inflated by ISA-L: a local header that disagrees with its record, or data longer, shorter or
// with another CRC-32 than recorded, fails the extraction (kBadArchive). Extract then writes files
// on up to 8 threads of its own (never more than the cores the process may use;
// QRVSYS_EXTRACT_WORKERS asks for another number), all ended before it returns; its status is that
// of the first entry, in the archive's order, that fails. Any other archive is read by
// libarchive, on the calling thread; so is every archive when QRVSYS_EXTRACT_LIBARCHIVE is "1".
#pragma once

#include <cstdint>

#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/ZINExport.h"

class QRVSysZipFilePrivate;

class ZINARCHIVE_EXPORT QRVSysZipFile {
 public:
  QRVSysZipFile();
  virtual ~QRVSysZipFile();

  // Opens the archive for reading; `mode` 3 (read) is the only one supported. Gives 0 or a
  // negative status.
  virtual std::int32_t Open(const QRVSysPath& archive, int mode, int flags);
  // Writes every entry below `target` (an existing directory). `options` 1: keep the entries'
  // folders. Gives 0, or a negative status at the first failure; what was written stays.
  virtual std::int32_t Extract(const QRVSysPath& target, int options, int flags);
  // Closes the archive. Gives 0, or a negative status.
  virtual std::int32_t Close(int flags);
  // Frees the object when `flags` is 1. Gives 0.
  virtual std::int32_t Release(int flags);

  // Bytes written by the last Extract.
  std::uint64_t GetBytesWritten() const;

  // Called by Extract on its own thread after each entry and each block written, with the bytes
  // of the archive read so far and its size. A non-zero answer stops the extraction, which gives
  // QRVSysStatus::kCancelled; what was written stays. A null `progress` removes it.
  using Progress = int (*)(void* context, std::uint64_t done, std::uint64_t total);
  void SetProgress(Progress progress, void* context);

 private:
  QRVSysZipFilePrivate* d_;
};

// Makes an archive object into `zip`. Gives 0; any other status is a failure.
ZINARCHIVE_EXPORT std::int32_t QRVSysMakeZipFile(QRVSysZipFile*& zip);
