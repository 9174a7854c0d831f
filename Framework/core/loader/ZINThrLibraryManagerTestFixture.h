// SPDX-License-Identifier: MIT
// The probe libraries of the loader tests (laid out by the build below SERVICES_LOADER_DIR) and
// the search order checked through them, on every platform.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "ZINFramework/ZINThrLibraryManager.h"

using Probe = int (*)();
using CallLoader = void* (*)(const char*, const char*);

inline const std::string kDir = SERVICES_LOADER_DIR;

// The number the probe found answers with, or 0 when none was found.
inline int ProbeValue(const char* library, const char* entry = "ServicesProbe") {
  const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFunctionAddress(library, entry);
  if (found.functionAddress == nullptr) {
    return 0;
  }
  EXPECT_NE(found.libraryHandle, nullptr);
  return reinterpret_cast<Probe>(found.functionAddress)();
}

// With QRVSYS_PLUGIN_PATH set to `pluginPath`, the probe ServicesProbe answers `expected`.
struct OrderCase {
  const char* name;
  std::string pluginPath;
  int expected;
};

inline void ExpectSearchOrder(const std::vector<OrderCase>& cases) {
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv path("QRVSYS_PLUGIN_PATH", c.pluginPath);
    EXPECT_EQ(ProbeValue("ServicesProbe"), c.expected);
  }
}
