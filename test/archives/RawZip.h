// SPDX-License-Identifier: MIT
// ZIP archives written byte by byte for the tests of the forms, so that each header may say what
// a test needs it to say: sizes in the local header (no data descriptor), checksums and sizes that
// disagree between the local header and the central record or with the data, bytes after a
// deflate stream, a stream cut short.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RawZipEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 8;  // 0 stored, 8 deflated
  int level = 6;             // of the deflate: 0 makes it stored blocks
  std::uint16_t flags = 0;
  // What the headers say, when not the truth; `local...` for the local header alone.
  std::optional<std::uint32_t> crc, compressedSize, size;
  std::optional<std::uint32_t> localCrc, localCompressedSize, localSize;
  std::string afterData;    // written after the compressed data, counted in its size
  std::size_t cutData = 0;  // bytes cut from the end of the compressed data
};

inline std::string RawDeflate(const std::string& data, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

inline std::string RawZipArchive(const std::vector<RawZipEntry>& entries) {
  const auto le16 = [](std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
  };
  const auto le32 = [&](std::string& out, std::uint32_t v) {
    le16(out, v & 0xffff);
    le16(out, v >> 16);
  };
  std::string archive;
  std::string directory;
  for (const RawZipEntry& entry : entries) {
    std::string stored = entry.method == 8 ? RawDeflate(entry.data, entry.level) : entry.data;
    stored.resize(stored.size() - std::min(entry.cutData, stored.size()));
    stored += entry.afterData;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size())));
    const std::uint32_t cdCrc = entry.crc.value_or(crc);
    const std::uint32_t cdCompressed =
        entry.compressedSize.value_or(static_cast<std::uint32_t>(stored.size()));
    const std::uint32_t cdSize = entry.size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const auto header = [&](std::string& out, bool local) {
      le16(out, 20);  // version needed
      le16(out, entry.flags);
      le16(out, entry.method);
      le32(out, 0x21u << 16);  // time 00:00, date 1980-01-01
      le32(out, local ? entry.localCrc.value_or(cdCrc) : cdCrc);
      le32(out, local ? entry.localCompressedSize.value_or(cdCompressed) : cdCompressed);
      le32(out, local ? entry.localSize.value_or(cdSize) : cdSize);
      le16(out, static_cast<std::uint32_t>(entry.name.size()));
      le16(out, 0);  // extra
    };
    archive += "PK\3\4";
    header(archive, true);
    archive += entry.name;
    archive += stored;
    directory += "PK\1\2";
    le16(directory, 0x031e);  // made by Unix, 3.0
    header(directory, false);
    le16(directory, 0);  // comment
    le16(directory, 0);  // disk
    le16(directory, 0);  // internal attributes
    le32(directory, (0100644u) << 16);
    le32(directory, offset);
    directory += entry.name;
  }
  const auto start = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  archive += "PK\5\6";
  le16(archive, 0);
  le16(archive, 0);
  le16(archive, static_cast<std::uint32_t>(entries.size()));
  le16(archive, static_cast<std::uint32_t>(entries.size()));
  le32(archive, static_cast<std::uint32_t>(directory.size()));
  le32(archive, start);
  le16(archive, 0);
  return archive;
}
