#pragma once
// Destination buffers with canary bytes on both sides. A kernel that writes
// one byte outside its block or plane changes a canary and Intact() fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Aligned.h"
#include "platform/Types.h"

namespace testsupport {

constexpr u8 kCanary = 0xA5;

template <typename T>
class GuardedBuffer {
 public:
  // count elements of T, starting at an address with the given alignment plus
  // misalign bytes (to test unaligned destinations), guard bytes either side.
  explicit GuardedBuffer(std::size_t count, std::size_t alignment = 16, std::size_t misalign = 0,
                         std::size_t guard = 64)
      : count_(count), guard_(guard) {
    const std::size_t lead = ((guard + alignment - 1) / alignment) * alignment + misalign;
    total_ = lead + count * sizeof(T) + guard;
    raw_ = static_cast<u8*>(platform::AlignedAlloc(total_, alignment));
    data_ = reinterpret_cast<T*>(raw_ + lead);
    lead_ = lead;
    std::memset(raw_, kCanary, total_);
  }
  ~GuardedBuffer() { platform::AlignedFree(raw_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return count_; }
  std::size_t bytes() const { return count_ * sizeof(T); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  void Fill(const T& v) {
    for (std::size_t i = 0; i < count_; ++i) data_[i] = v;
  }
  void FillBytes(u8 b) { std::memset(data_, b, bytes()); }
  void CopyFrom(const T* src) { std::memcpy(data_, src, bytes()); }
  std::vector<T> ToVector() const { return std::vector<T>(data_, data_ + count_); }

  // True when no byte outside [data, data + count) changed. where names the
  // first damaged offset relative to data (negative: before the buffer).
  bool Intact(std::string* where = nullptr) const {
    for (std::size_t i = 0; i < lead_; ++i) {
      if (raw_[i] != kCanary) {
        if (where)
          *where = "underrun at byte " + std::to_string(static_cast<long long>(i) - static_cast<long long>(lead_));
        return false;
      }
    }
    const std::size_t tail = lead_ + bytes();
    for (std::size_t i = tail; i < total_; ++i) {
      if (raw_[i] != kCanary) {
        if (where) *where = "overrun at byte +" + std::to_string(i - tail) + " past the end";
        return false;
      }
    }
    return true;
  }

 private:
  std::size_t count_, guard_, total_ = 0, lead_ = 0;
  u8* raw_ = nullptr;
  T* data_ = nullptr;
};

// gtest assertion: EXPECT_TRUE(GuardsIntact(buf)) reports where it broke.
template <typename T>
::testing::AssertionResult GuardsIntact(const GuardedBuffer<T>& b) {
  std::string where;
  if (b.Intact(&where)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "guard bytes damaged: " << where;
}

}  // namespace testsupport
