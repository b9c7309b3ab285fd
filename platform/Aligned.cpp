/*
 * Hands out posix_memalign blocks once the allocation gate agrees, and returns them through plain
 * free.
 */
#include "platform/Aligned.h"

#include <cstdlib>

#include "platform/AllocationGate.h"

namespace platform {

void* AlignedAlloc(std::size_t bytes, std::size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // posix_memalign rejects alignments below pointer size, so 4 becomes 8 on a 64-bit build.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  if (!AllocationPermitted()) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, alignment, bytes ? bytes : 1) != 0) return nullptr;
  return p;
}

void AlignedFree(void* p) { std::free(p); }

}  // namespace platform
