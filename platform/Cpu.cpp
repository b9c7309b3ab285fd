/*
 * Answers processor feature queries from cpuid bits, with one atomic flag that turns every Has*
 * answer to false. The flag is read on each call, so a change applies from the next query on.
 */
#include "platform/Cpu.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define MPEG2IBP_X86 1
#endif

namespace platform {

namespace {
std::atomic<bool> g_forceNoSimd{false};

u32 Leaf1Edx() {
  CpuidRegs r;
  return Cpuid(1, 0, r) ? r.edx : 0;
}
}  // namespace

bool Cpuid(u32 leaf, u32 subleaf, CpuidRegs& out) {
  out = CpuidRegs{};
#ifdef MPEG2IBP_X86
  unsigned a, b, c, d;
  // Returns 0 when the leaf lies above the highest supported one, which leaves out zeroed.
  if (!__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d)) return false;
  out.eax = a;
  out.ebx = b;
  out.ecx = c;
  out.edx = d;
  return true;
#else
  (void)leaf;
  (void)subleaf;
  return false;
#endif
}

bool HasMMX() { return !g_forceNoSimd && (Leaf1Edx() & (1u << 23)) != 0; }
bool HasSSE() { return !g_forceNoSimd && (Leaf1Edx() & (1u << 25)) != 0; }
bool HasSSE2() { return !g_forceNoSimd && (Leaf1Edx() & (1u << 26)) != 0; }

bool HasAMDMMXExt() {
  if (g_forceNoSimd) return false;
  CpuidRegs r;
  // Leaf 0x80000000 gives the highest extended leaf in eax, so 0x80000001 is read only where it
  // exists.
  if (!Cpuid(0x80000000u, 0, r) || r.eax < 0x80000001u) return false;
  if (!Cpuid(0x80000001u, 0, r)) return false;
  return (r.edx & (1u << 22)) != 0;
}

bool HasAVX2() {
#ifdef MPEG2IBP_X86
  return !g_forceNoSimd && __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void ForceNoSimdForTesting(bool on) { g_forceNoSimd = on; }

}  // namespace platform
