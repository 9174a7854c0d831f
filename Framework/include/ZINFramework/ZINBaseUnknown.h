// SPDX-License-Identifier: MIT
// Root of the framework's object tree. Its allocator is the one the dialog, every widget and every
// notice come from; it reports exhaustion with a null result instead of throwing, so callers test
// what `new` gave them.
#pragma once

#include <cstddef>

#include "ZINFramework/ZINExport.h"

class ZINFW_EXPORT ZINBaseUnknown {
 public:
  // Never throws: a failed allocation gives null and the constructor does not run.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* pointer) noexcept;

  virtual ~ZINBaseUnknown();

 protected:
  ZINBaseUnknown() = default;
  ZINBaseUnknown(const ZINBaseUnknown&) = delete;
  ZINBaseUnknown& operator=(const ZINBaseUnknown&) = delete;
};
