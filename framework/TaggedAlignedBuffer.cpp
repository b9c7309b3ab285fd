#include "framework/TaggedAlignedBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/AllocationGate.h"
#include "platform/DebugOutput.h"

namespace {

// The block keeps its tag twice: at its start and again in the four bytes
// after it, so a tag damaged by a stray write before the data can still be
// told apart from a block that is not ours.
constexpr std::size_t kTagCopyOffset = 4;
constexpr u64 kOverhead = 32;

bool gFailMalloc = false;
bool gFailNew = false;

bool KnownTag(u32 tag) { return tag == TaggedAlignedBuffer::kMallocTag || tag == TaggedAlignedBuffer::kNewTag; }

u8* BlockOf(void* data) {
  u8* p = static_cast<u8*>(data);
  const u8 d = p[-1];
  return p - 1 - d - 16;
}

u32 ReadTag(const u8* at) {
  u32 tag;
  std::memcpy(&tag, at, sizeof tag);
  return tag;
}

}  // namespace

u8* TaggedAlignedBuffer::Allocate(u64 size) {
  if (size > UINT64_MAX - kOverhead) return nullptr;
  const u64 total = size + kOverhead;
  if (total > SIZE_MAX) return nullptr;
  u32 tag = kMallocTag;
  u8* block = gFailMalloc || !platform::AllocationPermitted()
                  ? nullptr
                  : static_cast<u8*>(std::malloc(static_cast<std::size_t>(total)));
  if (!block) {
    tag = kNewTag;
    block =
        gFailNew || !platform::AllocationPermitted() ? nullptr : new (std::nothrow) u8[static_cast<std::size_t>(total)];
    if (!block) return nullptr;
  }
  std::memcpy(block, &tag, sizeof tag);
  std::memcpy(block + kTagCopyOffset, &tag, sizeof tag);
  // First 16-byte boundary strictly above block + 16.
  const std::uintptr_t above = reinterpret_cast<std::uintptr_t>(block) + 17;
  u8* data = block + ((above + 15) & ~std::uintptr_t{15}) - reinterpret_cast<std::uintptr_t>(block);
  data[-1] = static_cast<u8>(data - block - 17);
  return data;
}

u32 TaggedAlignedBuffer::TagOf(const void* data) { return data ? ReadTag(BlockOf(const_cast<void*>(data))) : 0; }

void TaggedAlignedBuffer::Release(void* data) {
  if (!data) return;
  u8* block = BlockOf(data);
  u32 tag = ReadTag(block);
  if (!KnownTag(tag)) {
    const u32 copy = ReadTag(block + kTagCopyOffset);
    if (!KnownTag(copy)) {
      // Neither allocator made this block: handing it to one would corrupt
      // the heap further.
      platform::OutputDebugString("TaggedAlignedBuffer: block with an unknown tag not released\n");
      return;
    }
    tag = copy;
  }
  if (tag == kNewTag)
    delete[] block;
  else
    std::free(block);
}

void TaggedAlignedBuffer::FailMallocForTesting(bool fail) { gFailMalloc = fail; }
void TaggedAlignedBuffer::FailNewForTesting(bool fail) { gFailNew = fail; }
