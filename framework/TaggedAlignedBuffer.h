#pragma once
// A heap block whose data address is 16-byte aligned and which remembers the
// allocator that made it (malloc first, no-throw operator new when malloc
// fails), so that it goes back to the same one.
#include "platform/Types.h"

class TaggedAlignedBuffer {
 public:
  static constexpr u32 kMallocTag = 0x434C414Du;  // "MALC" in memory order
  static constexpr u32 kNewTag = 0x2057454Eu;     // "NEW " in memory order

  // size usable bytes at a 16-byte-aligned address 17 to 32 bytes into the
  // block; null when both allocators fail.
  static u8* Allocate(u64 size);
  // Releases a data address made by Allocate; null releases nothing.
  static void Release(void* data);

  // The tag of the block behind a data address.
  static u32 TagOf(const void* data);

  // Test switches: make malloc, or malloc and operator new, fail.
  static void FailMallocForTesting(bool fail);
  static void FailNewForTesting(bool fail);
};
