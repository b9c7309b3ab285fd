#pragma once
// Aligned heap blocks for SIMD buffers.
#include "platform/Types.h"

namespace platform {

// Returns nullptr on failure or when alignment is not a power of two.
void* AlignedAlloc(std::size_t bytes, std::size_t alignment);
void AlignedFree(void* p);

// Rounds p up to the next multiple of alignment (a power of two).
template <typename T>
inline T* AlignUp(T* p, std::size_t alignment) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  v = (v + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
  return reinterpret_cast<T*>(v);
}

}  // namespace platform
