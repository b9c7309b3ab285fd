#pragma once
// Allocation of the core's buffers and objects, with a test hook that makes
// allocations fail so the failure paths can be exercised.
#include <new>

#include "platform/Types.h"

namespace mpeg2ibp {

// After `count` more successful allocations every further one fails, until
// the hook is reset with a negative count (the default).
void FailAllocationsAfter(i32 count);
// Only the allocation that follows `count` more successful ones fails; a
// negative count turns this off.
void FailOneAllocationAfter(i32 count);
bool AllocationAllowed();

// Raw bytes (malloc/free), null on failure.
u8* AllocateBytes(std::size_t bytes);
void FreeBytes(u8* p);
// The address rounded up to a multiple of 16.
inline u8* Align16(u8* p) {
  return p == nullptr ? nullptr
                      : reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(p) + 15) & ~std::uintptr_t{15});
}

template <typename T, typename... Args>
T* New(Args&&... args) {
  if (!AllocationAllowed()) return nullptr;
  return new (std::nothrow) T(static_cast<Args&&>(args)...);
}

template <typename T>
T* NewArray(std::size_t count) {
  if (!AllocationAllowed()) return nullptr;
  return new (std::nothrow) T[count]();
}

}  // namespace mpeg2ibp
