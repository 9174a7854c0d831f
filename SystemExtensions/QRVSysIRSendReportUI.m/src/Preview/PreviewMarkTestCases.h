// SPDX-License-Identifier: MIT
// The system's own cases of the preview marks' tests: what else can stand where a preview folder
// or its mark would be.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ScopedTempDir.h"

struct MarkCase {
  std::string name;
  bool removed;  // the folder is an abandoned preview and goes
  // Makes what stands at `folder`, a preview folder's name in the temporary directory.
  std::function<void(const std::string& folder)> make;
};
// Cases beyond those every system has, using `tmp` (the temporary directory) for what they need
// beside the folder.
std::vector<MarkCase> SystemMarkCases(const ScopedTempDir& tmp);
