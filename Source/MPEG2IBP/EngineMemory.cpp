/*
 * Gates the core's allocations with two atomic countdowns, where -1 means off.
 */
#include "Source/MPEG2IBP/EngineMemory.h"

#include <atomic>
#include <cstdlib>

#include "platform/AllocationGate.h"

namespace mpeg2ibp {
namespace {
std::atomic<i32> allowance{-1};
std::atomic<i32> untilOneFailure{-1};
}  // namespace

void FailAllocationsAfter(i32 count) { allowance.store(count < 0 ? -1 : count); }
void FailOneAllocationAfter(i32 count) { untilOneFailure.store(count < 0 ? -1 : count); }

bool AllocationAllowed() {
  if (!platform::AllocationPermitted()) return false;
  // With 2 stored, two calls pass, the third fails and leaves -1, so later calls pass again.
  if (untilOneFailure.load() >= 0 && untilOneFailure.fetch_sub(1) == 0) return false;
  i32 left = allowance.load();
  // A failed exchange reloads left, so concurrent callers can't take the count below 0.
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
