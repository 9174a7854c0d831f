#include "FastEntryCheck.h"

// The Windows build has no ISA-L (nor the archive service's own reader) yet: libarchive reads
// every entry there, under the same bounds.
std::unique_ptr<FastEntryCheck> MakeFastEntryCheck(const ArchiveFile&) {
  return nullptr;
}
