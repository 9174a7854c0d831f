// SPDX-License-Identifier: MIT
// Extraction of an archive whose central directory describes it: the directory is the one view of
// every entry (name, type, size, method, checksum), read once, in order, on the calling thread,
// which applies the service's rules to each entry (names, folders, budget, bounds) as a single
// thread always did and makes the folders; workers inflate and write the files it admits, each
// taking the next one. Whatever the timing, the status is that of the first entry, in the
// directory's order, that fails; a worker may still have finished a file after it, and what was
// written stays.
#pragma once

#include <cstdint>

#include "QRVSysZipBounds.h"
#include "QRVSysZipDirectory.h"
#include "QRVSysZipTarget.h"
#include "ZINFramework/QRVSysZipFile.h"

namespace QRVSysZip {

// True when this extraction reads `directory` the way the entries must be read: its records are
// whole (as far as the entry bound lets an extraction go), each is stored or deflated, none
// carries a second, Unicode name, and each name reads on this system as its bytes say.
bool Extractable(CentralDirectory& directory);

// False when QRVSYS_EXTRACT_LIBARCHIVE is "1": every archive is then read by libarchive, as
// before the service had a reader of its own (for the comparisons of the tests and benchmarks).
bool OwnReaderWanted();

// How many threads write the data of `entries` entries: 1 is the calling thread alone. At most
// the cores this process may run on and 8; QRVSYS_EXTRACT_WORKERS asks for another number
// within those.
int WorkerCount(std::uint64_t entries);

struct ExtractionRequest {
  NativeFile archive = NoFile();  // the archive, open for reading; only read at offsets
  std::uint64_t archiveSize = 0;
  Target* target = nullptr;
  bool keepFolders = true;
  int workers = 1;
  QRVSysZipFile::Progress progress = nullptr;  // called on the calling thread only
  void* progressContext = nullptr;
};

// Writes the entries of `directory` below the target. Gives 0 or the status of the first failing
// entry (kCancelled when the progress callback asked to stop first); `written` receives the data
// bytes written. Every worker has ended when it returns.
std::int32_t ExtractDirectory(const ExtractionRequest& request, CentralDirectory& directory,
                              QRVSysZipRules::Bounds& bounds, std::uint64_t& written);

}  // namespace QRVSysZip
