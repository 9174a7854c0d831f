// SPDX-License-Identifier: MIT
// The archives the benchmarks measure, written in blocks so that the process stays small before
// the measured runs, and the running of the peers' tools.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The block a dump is written in.
inline constexpr std::size_t kDumpBlock = 1 << 20;
inline constexpr std::size_t kLogSize = 16 * 1024;

// A memory dump's kind of data: runs of small counters, pointers and zero pages, with some noise.
void FillDumpBlock(std::vector<unsigned char>& block, std::mt19937_64& random, std::uint64_t index);
// A log's kind of text, `size` bytes of it.
std::string LogText(std::mt19937_64& random, int i, std::size_t size);
// "memory.dmp", a dump of `dumpBytes`, then `logs` logs of 16 KiB in folders of 100, deflated.
bool WriteDumpArchive(const std::string& path, std::uint64_t dumpBytes, int logs);
// `files` text files of 1-8 KiB in 100 folders, deflated.
bool WriteSmallArchive(const std::string& path, int files);
// Runs a program to its end, its standard output into `out` when given (else this process's);
// false unless it exits 0.
bool RunTool(const std::vector<std::string>& args, const std::string& out = "");
