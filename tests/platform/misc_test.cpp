/*
 * Checks three small platform helpers on their own: aligned allocation, the CPU feature probe with
 * its override, and the debug output sink.
 */
#include <gtest/gtest.h>

#include "platform/Aligned.h"
#include "platform/Cpu.h"
#include "platform/DebugOutput.h"

using namespace platform;

TEST(Aligned, AllocRespectsAlignmentAndRefusesBadOnes) {
  for (std::size_t a : {16u, 32u, 64u, 4096u}) {
    void* p = AlignedAlloc(100, a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % a, 0u);
    AlignedFree(p);
  }
  EXPECT_EQ(AlignedAlloc(16, 24), nullptr);
  EXPECT_EQ(AlignedAlloc(16, 0), nullptr);
  alignas(16) char buf[64];
  // buf itself sits on a 16-byte boundary, so buf + 1 must round up to buf + 16, while an address
  // already on a boundary stays put.
  EXPECT_EQ(AlignUp(buf + 1, 16), buf + 16);
  EXPECT_EQ(AlignUp(buf + 16, 16), buf + 16);
}

TEST(Cpu, ProbeAnswersAndCanBeForcedOff) {
#if defined(__x86_64__)
  EXPECT_TRUE(HasSSE2());
  EXPECT_TRUE(HasMMX());
  CpuidRegs r;
  EXPECT_TRUE(Cpuid(0, 0, r));
  EXPECT_GE(r.eax, 1u);
#endif
  ForceNoSimdForTesting(true);
  EXPECT_FALSE(HasSSE2());
  EXPECT_FALSE(HasMMX());
  ForceNoSimdForTesting(false);
}

TEST(DebugOutput, SinkCapturesLines) {
  std::string seen;
  auto old = SetDebugStringSink([&](const std::string& s) { seen += s; });
  OutputDebugString("one\n");
  OutputDebugString(nullptr);
  OutputDebugString("two\n");
  // The lambda refers to the local `seen`, so the old sink goes back before that string is gone.
  SetDebugStringSink(old);
  EXPECT_EQ(seen, "one\ntwo\n");
}
