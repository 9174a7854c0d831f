// SPDX-License-Identifier: MIT
// Candidate designs for unpacking a report archive, measured side by side by extract_bench. They
// do the product's file-system work (a folder made once, each file created exclusively, written
// with write()) but none of its checks: they exist to compare inflaters, checksums, workers and
// write overlap on the same archive, never to unpack anything untrusted.
#pragma once

#include <cstdint>
#include <string>

enum class Inflater { kZlib, kIsal, kLibdeflate };
enum class Checksum { kZlib, kIsal, kLibdeflate, kInInflate };

struct RawOptions {
  Inflater inflater = Inflater::kIsal;
  Checksum checksum = Checksum::kIsal;
  int workers = 1;
  // Entries of at least this many bytes are inflated on one thread and written on another.
  std::uint64_t overlapFrom = UINT64_MAX;
  // libdeflate inflates whole buffers only: entries above this go to a file mapped whole.
  std::uint64_t wholeBufferMax = 8u << 20;
};

// libarchive's seekable ZIP reader, `workers` readers on the same file, each taking the entries
// whose index modulo `workers` is its own and skipping the rest. Gives false on any failure.
bool ExtractWithLibarchiveWorkers(const std::string& archive, const std::string& target,
                                  int workers);

// The archive's central directory read once, then each entry's raw data read with pread and
// inflated by the chosen library, its checksum by the chosen one. Gives false on any failure,
// a checksum that does not match included.
bool ExtractRaw(const std::string& archive, const std::string& target, const RawOptions& options);

// How the inflating thread gets back a block the writing thread has read (see bench/NOTES.md):
// the plain ring of four; a ring that never hands back the block just read; the block's lines
// dropped from every cache once read (CLFLUSHOPT, or CLFLUSH); or filled with non-temporal
// stores from a small buffer that stays in the inflating core's cache.
enum class HandoverKind { kRing, kCooledRing, kEvicted, kEvictedClflush, kNonTemporal };

// The archive's large deflated entries (4 MiB and more) only, in the product's layout: ISA-L
// inflating into 512 KiB blocks, a writing thread taking the CRC-32 and writing each, four in
// flight. With `discard` the writing thread takes the CRC-32 and writes nothing: what the
// handover costs the inflate, without the file system's share.
bool ExtractHandedOver(const std::string& archive, const std::string& target, HandoverKind kind,
                       bool discard);

// Only the inflate (and checksum) of every entry, the output thrown away: the floor of the
// decompression work on one core.
bool InflateOnly(const std::string& archive, Inflater inflater, Checksum checksum);

// Speed of a checksum alone over `bytes` of `data`, in seconds.
double ChecksumSeconds(Checksum checksum, const unsigned char* data, std::size_t bytes);
