#include <gtest/gtest.h>

#include <cstring>

#include "Source/MPEG2IBP/IVeskIBPCodecInterface.h"

namespace {

// The vtable index of a virtual member function (Itanium C++ ABI: the
// pointer holds 1 + byte offset into the vtable). The virtual destructor
// takes the first two entries there, so slot n >= 1 sits at entry n + 1.
template <typename F>
i64 VtableEntry(F f) {
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep;
  static_assert(sizeof(F) == sizeof(Rep));
  std::memcpy(&rep, &f, sizeof rep);
  return rep.ptr & 1 ? static_cast<i64>((rep.ptr - 1) / sizeof(void*)) : -1;
}

TEST(ImplementorInterfaceTest, SlotOrder) {
  using I = IVeskIBPCodecInterface;
  EXPECT_EQ(VtableEntry(&I::Unsupported1), 1 + 1);
  EXPECT_EQ(VtableEntry(&I::Decode), 2 + 1);
  EXPECT_EQ(VtableEntry(&I::DecodeStream), 3 + 1);
  EXPECT_EQ(VtableEntry(&I::ParseSequenceHeader), 4 + 1);
  EXPECT_EQ(VtableEntry(&I::Setup), 5 + 1);
  EXPECT_EQ(VtableEntry(&I::GetLastError), 6 + 1);
  EXPECT_EQ(VtableEntry(&I::GetErrorString), 7 + 1);
  EXPECT_EQ(VtableEntry(&I::SetRowBytesForDecode), 8 + 1);
  EXPECT_EQ(VtableEntry(&I::Unsupported9), 9 + 1);
  EXPECT_EQ(VtableEntry(&I::SetInterFieldGapForDecode), 10 + 1);
  EXPECT_EQ(VtableEntry(&I::Unsupported11), 11 + 1);
  EXPECT_EQ(VtableEntry(&I::SetNumberOfThreads), 12 + 1);
  EXPECT_EQ(VtableEntry(&I::Unsupported13), 13 + 1);
  EXPECT_EQ(VtableEntry(&I::GetNumberOfThreads), 14 + 1);
  EXPECT_EQ(VtableEntry(&I::Unsupported15), 15 + 1);
  EXPECT_EQ(VtableEntry(&I::GetVersion), 16 + 1);
  EXPECT_EQ(VtableEntry(&I::FlushBuffers), 17 + 1);
  EXPECT_EQ(VtableEntry(&I::Unsupported18), 18 + 1);
  EXPECT_EQ(VtableEntry(&I::Unsupported19), 19 + 1);
  EXPECT_EQ(VtableEntry(&I::Unsupported20), 20 + 1);
  EXPECT_EQ(VtableEntry(&I::Unsupported21), 21 + 1);
}

}  // namespace
