#include "platform/AllocationGate.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<AllocationGate> gate{nullptr};
}

void SetAllocationGate(AllocationGate g) { gate.store(g); }

bool AllocationPermitted() {
  // Loaded once, so a concurrent change to null cannot fall between the test and the call.
  const AllocationGate g = gate.load(std::memory_order_relaxed);
  return g == nullptr || g();
}

}  // namespace platform
