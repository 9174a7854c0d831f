// SPDX-License-Identifier: MIT
// Builds real ZIP archives with libarchive's writer, hostile ones included: any entry name, links,
// stored or deflated data, and traditional encryption. (The writer refuses FIFO and device
// entries; tests that need them patch the file type into a written archive.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZipBuilder {
 public:
  ZipBuilder& File(const std::string& name, const std::string& content, bool deflate = true);
  // A file of `size` zero bytes, written in blocks (a compression bomb when large).
  ZipBuilder& ZeroFile(const std::string& name, std::uint64_t size);
  ZipBuilder& Directory(const std::string& name);
  ZipBuilder& Symlink(const std::string& name, const std::string& target);
  ZipBuilder& Hardlink(const std::string& name, const std::string& target);
  // Encrypts every entry of the archive with `passphrase` (ZipCrypto).
  ZipBuilder& Encrypt(const std::string& passphrase);

  // Writes the archive; false on any libarchive failure.
  bool WriteTo(const std::string& path) const;

 private:
  struct Entry {
    enum Kind { kFile, kZeros, kDirectory, kSymlink, kHardlink } kind;
    std::string name;
    std::string content;  // data, or link target
    std::uint64_t size = 0;
    bool deflate = true;
  };
  std::vector<Entry> entries_;
  std::string passphrase_;
};

// An archive of `entries` files whose data overlap, the way the densest ZIP bombs are made: each
// entry's deflate stream first quotes, in stored blocks, the local headers of the entries after it
// and then runs into one deflate stream of `kernelBytes` zero bytes that all entries share. Each
// entry is valid on its own (its own header, name "bomb/NNNNNN.bin", sizes and CRC-32), so a
// reader that takes the entries one by one inflates about `entries` x `kernelBytes` bytes from an
// archive little larger than the kernel's compressed form (about kernelBytes / 1000).
// `kernelBytes` stays below 4 GiB (no ZIP64). False when the file cannot be written.
bool WriteOverlappingZip(const std::string& path, std::size_t entries, std::uint64_t kernelBytes);

// An entry of an archive written byte by byte, its name exactly the bytes given: `utf8` sets the
// flag that says the name is UTF-8 (bit 11); a `unicodePath` that is not empty goes in an Info-ZIP
// Unicode Path field (0x7075) beside the name, as Info-ZIP's zip writes one beside a name in the
// local character set. The data is stored.
struct NamedZipEntry {
  std::string name;
  bool utf8 = false;
  std::string unicodePath;
  std::string content;
};
// Writes the entries, as a Unix archiver would (regular files, mode 0644), with their central
// directory. False when the file cannot be written.
bool WriteNamedZip(const std::string& path, const std::vector<NamedZipEntry>& entries);
