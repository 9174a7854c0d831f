// SPDX-License-Identifier: MIT
// A library that asks the loader on its own behalf, so that "beside the library that asks" means
// beside this file rather than beside the test program.
#include "ZINFramework/ZINThrLibraryManager.h"

extern "C" __attribute__((visibility("default"))) void* ServicesCallLoader(const char* library,
                                                                           const char* entry) {
  const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFunctionAddress(library, entry);
  // Keeps the call a real call (not a tail jump), so the loader sees this library as the asker.
  __asm__ volatile("" ::: "memory");
  return found.functionAddress;
}
