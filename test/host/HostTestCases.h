// SPDX-License-Identifier: MIT
// The system's own cases of the host tests: what can stand at a record file's name besides a
// regular file, and how a name can be swapped under a running host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScopedTempDir.h"

struct NotARegularFile {
  std::string name;
  std::string path;
  std::shared_ptr<void> keep;  // what must stay open while the case runs (a pipe's server end)
};
// Names in `dir` (or of the system) that lead to something other than a regular file.
std::vector<NotARegularFile> NotRegularRecordFiles(const ScopedTempDir& dir);

struct RecordSwap {
  std::string name;
  // Puts something else at `file`'s name; `other` is another record file beside it.
  std::function<void(const std::string& file, const std::string& other)> swap;
  bool otherNowAtTheName;  // else the other file kept its own name
};
// The system's own ways, beyond renaming another record over the name.
std::vector<RecordSwap> SystemRecordSwaps();

struct UnwritableOutput {
  std::string name;
  std::string path;
  std::shared_ptr<void> keep;  // what must stay open while the case runs (a pipe's reader)
  std::string why;        // how the host's line goes on after the name: the reason, or its start
  bool dumpOnly = false;  // a screenshot here may be small enough to be written all the same
};
// The system's own names in `dir` (or of the system) where a file of --dump or --screenshot
// cannot be written, beyond a missing folder and a directory at the name, which every system has.
std::vector<UnwritableOutput> SystemUnwritableOutputs(const ScopedTempDir& dir);

// Why a screenshot here cannot show the dialog's controls, or empty when it can.
std::string ScreenshotLimitation();

// A new directory below `dir` whose path is at least `length` bytes long, made of short
// components. `name` as the test itself opens it: unchanged on POSIX, in its extended \\?\ form on
// Windows, where a plain path that long does not open.
std::string DeepDirectory(const ScopedTempDir& dir, std::size_t length);
std::string OpenableName(const std::string& name);
