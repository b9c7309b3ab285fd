#pragma once
// Memory that ends at an inaccessible page, so that a read or write one byte
// past the end faults at once (the canaries of GuardedBuffer only catch
// writes, and only after the call).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/Types.h"

namespace testsupport {

class EdgeBuffer {
 public:
  // The bytes copied so that the last one sits right before the fence.
  explicit EdgeBuffer(const std::vector<u8>& bytes) : EdgeBuffer(bytes.size(), false) {
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  // size zero bytes ending at the fence; with fenceFront an inaccessible page
  // also lies right before the first byte when size fills whole pages.
  EdgeBuffer(std::size_t size, bool fenceFront) : size_(size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t front = fenceFront ? page : 0;
    const std::size_t dataBytes = (size + page - 1) / page * page + (fenceFront ? 0 : page);
    total_ = front + dataBytes + page;
    base_ = static_cast<u8*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) {
      base_ = nullptr;
      size_ = 0;
      return;
    }
    if (fenceFront) mprotect(base_, page, PROT_NONE);
    mprotect(base_ + front + dataBytes, page, PROT_NONE);
    data_ = base_ + front + dataBytes - size;
  }
  ~EdgeBuffer() {
    if (base_) munmap(base_, total_);
  }
  EdgeBuffer(const EdgeBuffer&) = delete;
  EdgeBuffer& operator=(const EdgeBuffer&) = delete;

  u8* data() { return data_; }
  const u8* data() const { return data_; }
  const u8* end() const { return data_ + size_; }
  u32 size() const { return static_cast<u32>(size_); }

 private:
  std::size_t size_ = 0, total_ = 0;
  u8* base_ = nullptr;
  u8* data_ = nullptr;
};

}  // namespace testsupport
