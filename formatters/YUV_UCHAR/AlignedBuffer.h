#pragma once
// 16-byte aligned scratch blocks tagged with the allocator they came from,
// and AlignedBuffer, the owner of one such block.
//
// A block is size + 32 bytes: a 4-byte tag ("MALC" general heap, "NEW "
// object allocator) at its start, then up to 15 unused bytes, the distance
// byte d, and the usable area at the first multiple of 16 above byte 16.
// AlignedFree gives a block back only when it is one of ours and still
// live: a foreign or already freed pointer is refused and left alone.
#include <cstddef>

#include "platform/Types.h"

inline constexpr u32 kAlignedTagMalloc = 0x434C414Du;  // "MALC" as a little-endian word
inline constexpr u32 kAlignedTagNew = 0x2057454Eu;     // "NEW "

// Usable area of size bytes, or null.
void* AlignedMalloc(std::size_t size);
void* AlignedNew(std::size_t size);
// AlignedMalloc(size); tag and alignment are not looked at.
void* AlignedAllocate(u32 tag, std::size_t size, std::size_t alignment);
// Null does nothing. True when p was a live block of ours and is now
// released; false (nothing freed) for any other pointer.
bool AlignedFree(void* p);

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  ~AlignedBuffer() { Free(); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  // Releases a held block and takes a new one of size bytes: 1, or 0 with
  // the buffer empty.
  i32 Allocate(std::size_t size);
  void Free();

  void* data = nullptr;
  u64 unused = 0;
  u64 size = 0;
};

namespace formatters {
// Test hook: the next count aligned allocations fail. 0 clears it.
void FailNextAlignedAllocations(u32 count);
}  // namespace formatters
