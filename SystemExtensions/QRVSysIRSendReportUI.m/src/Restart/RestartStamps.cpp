// SPDX-License-Identifier: MIT
#include <cstdio>

#include "RestartStamps.h"

bool RestartStamps::TooSoon(std::int64_t last, std::int64_t now) {
  const std::int64_t apart = now >= last ? now - last : last - now;
  return apart < kRestartIntervalSeconds;
}

std::string RestartStamps::FileNameOf(const std::string& program) {
  // FNV-1a over the program's bytes: a name of a fixed length whatever the path's.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : program) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char name[40];
  std::snprintf(name, sizeof name, "restart-%016llx.stamp", static_cast<unsigned long long>(hash));
  return name;
}
