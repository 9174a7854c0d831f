#include "ZINFramework/ZINBaseUnknown.h"

#include <atomic>
#include <cstdlib>

#include "ZINFramework/ZINScripting.h"

namespace {

// Allocations left before the one that is made to fail; 0 when none is.
std::atomic<int> allocationsBeforeFailure{0};

// True when this allocation is the one asked to fail. Each allocation takes one step off the
// count, so concurrent allocations never both claim the failure.
bool ThisAllocationFails() {
  int left = allocationsBeforeFailure.load();
  while (left > 0) {
    if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
      return left == 1;
    }
  }
  return false;
}

}  // namespace

void* ZINBaseUnknown::operator new(std::size_t size) noexcept {
  if (ThisAllocationFails()) {
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void ZINBaseUnknown::operator delete(void* pointer) noexcept {
  std::free(pointer);
}

ZINBaseUnknown::~ZINBaseUnknown() = default;

namespace ZINScript {

void FailAllocationAt(int n) {
  allocationsBeforeFailure.store(n > 0 ? n : 0);
}

}  // namespace ZINScript
