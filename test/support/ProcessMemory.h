// SPDX-License-Identifier: MIT
// Resident memory of this process, for the soak test and the benchmarks.
#pragma once

#include <cstdio>

// VmRSS of /proc/self/status in KiB; 0 when it cannot be read.
inline long ResidentKiB() {
  long kib = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
        break;
    }
    std::fclose(f);
  }
  return kib;
}
