// SPDX-License-Identifier: MIT
// The preview marks' Windows cases: none beyond those every system has, where Wine keeps neither
// links nor owners other than the user's.
#include "PreviewMarkTestCases.h"

std::vector<MarkCase> SystemMarkCases(const ScopedTempDir&) {
  return {};
}
