// SPDX-License-Identifier: MIT
// Small helpers of the benchmarks: robust statistics and one JSON line per figure, which
// tools/bench.py collects into BENCHMARKS.md.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ProcessMemory.h"

// With no samples the figures stay 0, so a count of 0 is what tells "nothing measured" from a
// measured zero.
struct Summary {
  double median = 0, p1 = 0, p99 = 0, min = 0, max = 0;
  std::size_t count = 0;
};

// Interpolates between the two samples nearest to the rank. The vector is taken by value because
// it is sorted here, and the caller's order stays as it was. An empty one returns early, since
// size() - 1 would wrap around.
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  // For 10, 20, 30, 40 and p = 50 the rank is 1.5, so the result lies halfway between 20 and 30:
  // 25.
  const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
  const std::size_t low = static_cast<std::size_t>(rank);
  // At p = 100 the rank is the last index, and the limit keeps the upper neighbour inside the
  // vector.
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

inline Summary Summarise(const std::vector<double>& values) {
  Summary s;
  s.count = values.size();
  if (values.empty())
    return s;
  s.median = Percentile(values, 50);
  s.p1 = Percentile(values, 1);
  s.p99 = Percentile(values, 99);
  s.min = *std::min_element(values.begin(), values.end());
  s.max = *std::max_element(values.begin(), values.end());
  return s;
}

// {"bench":..., "figure":..., "unit":..., "median":..., "p1":..., "p99":..., "min":..., "max":...,
//  "count":..., "goal":..., "goal_kind":"max"|"min", "peer":..., "ratio":...}
inline void Report(const std::string& bench, const std::string& figure, const std::string& unit,
                   const Summary& s, double goal = -1, const char* goalKind = "max",
                   const std::string& peer = "", double ratio = 0) {
  // The strings are inserted without escaping, so they must hold no quote or backslash if the line
  // is to stay valid JSON.
  std::printf(
      "{\"bench\":\"%s\",\"figure\":\"%s\",\"unit\":\"%s\",\"median\":%.4f,\"p1\":%.4f,"
      "\"p99\":%.4f,\"min\":%.4f,\"max\":%.4f,\"count\":%zu,\"goal\":%.4f,"
      "\"goal_kind\":\"%s\",\"peer\":\"%s\",\"ratio\":%.4f}\n",
      bench.c_str(), figure.c_str(), unit.c_str(), s.median, s.p1, s.p99, s.min, s.max, s.count,
      goal, goalKind, peer.c_str(), ratio);
  std::fflush(stdout);
}
