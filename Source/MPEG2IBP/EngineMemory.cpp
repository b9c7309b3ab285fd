#include "Source/MPEG2IBP/EngineMemory.h"

#include <atomic>
#include <cstdlib>

namespace mpeg2ibp {
namespace {
std::atomic<i32> allowance{-1};
}

void FailAllocationsAfter(i32 count) { allowance.store(count < 0 ? -1 : count); }

bool AllocationAllowed() {
  i32 left = allowance.load();
  while (left > 0) {
    if (allowance.compare_exchange_weak(left, left - 1)) return true;
  }
  return left < 0;
}

u8* AllocateBytes(std::size_t bytes) {
  if (!AllocationAllowed()) return nullptr;
  return static_cast<u8*>(std::malloc(bytes));
}

void FreeBytes(u8* p) { std::free(p); }

}  // namespace mpeg2ibp
