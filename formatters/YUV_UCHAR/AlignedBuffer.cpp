/*
 * Hands out 16-byte aligned areas cut from larger heap blocks and keeps one process-wide set of
 * the live ones. Both allocators go through Place, which writes the block's header and registers
 * the area. AlignedFree looks the pointer up in that set first and only then reads the header, to
 * find the block's start and the matching release.
 */
#include "formatters/YUV_UCHAR/AlignedBuffer.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

std::atomic<u32> g_failAligned{0};

// The compare-exchange takes one pending failure per call even when threads race: a lost race
// reloads pending, so the counter cannot wrap below zero.
bool FailThisOne() {
  u32 pending = g_failAligned.load();
  while (pending > 0) {
    if (g_failAligned.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

// Usable areas handed out and not yet freed.
std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<const void*>& Live() {
  static std::unordered_set<const void*> s;
  return s;
}

constexpr std::size_t kOverhead = 32;

void* Place(u8* block, u32 tag) {
  std::memcpy(block, &tag, sizeof tag);
  const auto at16 = reinterpret_cast<std::uintptr_t>(block + 16);
  // A block at 8 mod 16 gives d = 7 and an area at block + 24; one at 0 mod 16 gives d = 15 and
  // block + 32, the largest offset, which kOverhead just covers.
  const std::size_t d = 15 - (at16 % 16);
  block[16 + d] = static_cast<u8>(d);
  void* usable = block + 16 + d + 1;
  try {
    std::lock_guard<std::mutex> lock(LiveMutex());
    Live().insert(usable);
  } catch (...) {
    return nullptr;  // the caller gives the block back
  }
  return usable;
}

}  // namespace

namespace formatters {
void FailNextAlignedAllocations(u32 count) { g_failAligned.store(count); }
}  // namespace formatters

void* AlignedMalloc(std::size_t size) {
  if (size > SIZE_MAX - kOverhead || FailThisOne()) return nullptr;
  u8* block = static_cast<u8*>(std::malloc(size + kOverhead));
  if (!block) return nullptr;
  void* p = Place(block, kAlignedTagMalloc);
  if (!p) std::free(block);
  return p;
}

void* AlignedNew(std::size_t size) {
  if (size > SIZE_MAX - kOverhead || FailThisOne()) return nullptr;
  u8* block = new (std::nothrow) u8[size + kOverhead];
  if (!block) return nullptr;
  void* p = Place(block, kAlignedTagNew);
  if (!p) delete[] block;
  return p;
}

void* AlignedAllocate(u32, std::size_t size, std::size_t) { return AlignedMalloc(size); }

bool AlignedFree(void* p) {
  if (!p) return false;
  {
    std::lock_guard<std::mutex> lock(LiveMutex());
    // Erasing before the header is read keeps a foreign pointer from being dereferenced; of two
    // threads freeing the same area, one gets past.
    if (Live().erase(p) == 0) return false;  // not ours, or freed before
  }
  u8* usable = static_cast<u8*>(p);
  u8* block = usable - 1 - usable[-1] - 16;
  u32 tag;
  std::memcpy(&tag, block, sizeof tag);
  if (tag == kAlignedTagNew) {
    delete[] block;
    return true;
  }
  if (tag == kAlignedTagMalloc) {
    std::free(block);
    return true;
  }
  return false;
}

i32 AlignedBuffer::Allocate(std::size_t bytes) {
  // The old block goes first, so its contents are lost even when the new allocation fails.
  Free();
  void* p = AlignedAllocate(kAlignedTagMalloc, bytes, 16);
  if (!p) return 0;
  data = p;
  size = bytes;
  return 1;
}

void AlignedBuffer::Free() {
  if (data) AlignedFree(data);
  data = nullptr;
  size = 0;
}
