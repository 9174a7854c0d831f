// SPDX-License-Identifier: MIT
// The data of one ZIP entry, stored or deflated, read from the archive at its offset, inflated with
// ISA-L and written to a file, checked against its central record: exactly its size, its CRC-32.
#pragma once

#include <cstdint>
#include <memory>

#include "QRVSysZipDirectory.h"

struct inflate_state;

namespace QRVSysZip {

// What the caller learns and decides while an entry's data is written. Called on the writing
// thread after each block.
class DataObserver {
 public:
  virtual ~DataObserver() = default;
  // `read` bytes more of the archive were read and `written` more written. False stops the
  // entry, which then gives QRVSysStatus::kCancelled.
  virtual bool Block(std::uint64_t read, std::uint64_t written) = 0;
};

// One per thread; keeps its buffers (about 1.3 MiB, 2 MiB more while a large entry is written
// on a second thread) from entry to entry.
class EntryDataWriter {
 public:
  EntryDataWriter();
  ~EntryDataWriter();
  EntryDataWriter(const EntryDataWriter&) = delete;
  EntryDataWriter& operator=(const EntryDataWriter&) = delete;

  // Writes the data of `record`, which starts at `data` in `archive`, to the file `out`. More
  // output than `room` bytes is a bomb (kLimitExceeded); output that is not exactly the
  // recorded size, a wrong CRC-32, a damaged or short stream give kBadArchive. Bytes past the
  // recorded size are never written. `overlap` writes on a second thread while this one
  // inflates. Gives 0 or a negative status; what was written stays.
  std::int32_t Write(NativeFile archive, std::uint64_t data, const CentralRecord& record,
                     std::uint64_t room, NativeFile out, bool overlap, DataObserver& observer);

 private:
  std::unique_ptr<unsigned char[]> input_;
  std::unique_ptr<unsigned char[]> output_;
  std::unique_ptr<inflate_state> state_;
};

}  // namespace QRVSysZip
