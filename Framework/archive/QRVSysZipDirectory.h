// SPDX-License-Identifier: MIT
// A ZIP archive's central directory, read as the one description of its entries: their names,
// types, sizes, methods, checksums and where their data lies. A local header only locates the
// data and must agree with its central record; where it does not, the entry is damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QRVSysZipNative.h"

namespace QRVSysZip {

inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;

struct CentralRecord {
  std::string name;  // as stored: bytes, no conversion
  std::uint16_t madeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
  bool unicodePath = false;  // carries an Info-ZIP Unicode Path field (0x7075)
};

enum class Read { kRecord, kEnd, kDamaged };

// Reads the central directory of an open archive, record by record, through a bounded window:
// the directory is never held whole, whatever its size. Not thread-safe; one reader per thread.
class CentralDirectory {
 public:
  // Finds the end record (ZIP64 included). False when there is none that describes a directory
  // lying inside the file in one part: such an archive is not for this reader.
  bool Open(NativeFile fd, std::uint64_t fileSize);
  std::uint64_t Count() const { return count_; }
  // Starts again at the first record.
  void Rewind();
  Read Next(CentralRecord& record);

 private:
  bool Fill(std::size_t need);

  NativeFile fd_ = NoFile();
  std::uint64_t fileSize_ = 0;
  std::uint64_t start_ = 0, size_ = 0, count_ = 0;
  std::uint64_t read_ = 0;      // records given so far
  std::uint64_t position_ = 0;  // directory offset of window_[at_]
  std::vector<unsigned char> window_;
  std::size_t at_ = 0, filled_ = 0;
};

// Reads the local header of `record` and gives in `data` where its data starts. False when the
// header is missing or disagrees with the record (name, method, encryption, a recorded size or
// checksum, or the type and mode an 'xl' field carries), or when the data would run past the end
// of the file.
bool LocateData(NativeFile fd, std::uint64_t fileSize, const CentralRecord& record,
                std::uint64_t& data);

}  // namespace QRVSysZip
