#pragma once
// Processor feature probe. On x86-64 it is a cpuid query; any other
// architecture reports no SIMD so callers select the plain classes.
#include "platform/Types.h"

namespace platform {

struct CpuidRegs {
  u32 eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Runs cpuid for leaf/subleaf. Answers false (registers zero) when the
// instruction or the leaf is not available.
bool Cpuid(u32 leaf, u32 subleaf, CpuidRegs& out);

// Feature bits of leaf 1 and of extended leaf 0x80000001.
bool HasMMX();
bool HasSSE();
bool HasSSE2();
bool HasAMDMMXExt();
// AVX2 with the operating system saving the 256-bit registers.
bool HasAVX2();

// Test hook: forces every Has* probe to answer false while set.
void ForceNoSimdForTesting(bool on);

}  // namespace platform
