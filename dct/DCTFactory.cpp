/*
 * Picks between plain and SIMD transform classes. The processor is checked once per process and
 * the answer kept in SIMDSupportCache; DCTFactory::Init turns it into the useBase flag, which the
 * Create methods then follow. A process-wide switch can force the plain choice, but it only
 * affects later Init and SSE2RoadUsable calls, not factories already set up.
 */
#include "dct/DCTFactory.h"

#include <atomic>
#include <cstring>
#include <new>

#include "dct/ForwardDCT.h"
#include "dct/IDCTClasses.h"
#include "platform/Cpu.h"

SIMDSupportCache_t SIMDSupportCache = {0, 0, 0, 0, 0, 0};

namespace {
constexpr u32 kBitMMX = 1u << 23;
constexpr u32 kBitSSE = 1u << 25;
constexpr u32 kBitSSE2 = 1u << 26;
constexpr u32 kBitAMDMMXExt = 1u << 22;
}  // namespace

// Gives a fixed report instead of asking the processor; RunProcessorCheck confirms each bit
// through the platform functions. The vendor buffer needs 13 bytes, the last for the terminator.
i32 QueryCPUID(u32* featureWord, u32* extendedFeatureWord, char* vendor13) {
  (void)extendedFeatureWord;  // left as the caller set it
  std::memcpy(vendor13, "UnknownVendr", 13);
  *featureWord = kBitMMX | kBitSSE | kBitSSE2;
  return 1;
}

namespace {

void RunProcessorCheck() {
  SIMDSupportCache_t& c = SIMDSupportCache;
  u32 features = 0, extended = 0;
  char vendor[13];
  std::memcpy(vendor, "UnknownVendr", 13);
  QueryCPUID(&features, &extended, vendor);

  // The report says what to try; the processor's own answer says whether
  // the instructions really run (a build for another architecture has none).
  if (features & kBitMMX) c.mmx = platform::HasMMX() ? 1 : 0;
  if (features & kBitSSE) c.sse = platform::HasSSE() ? 1 : 0;
  if (features & kBitSSE2) c.sse2 = platform::HasSSE2() ? 1 : 0;
  c.result = (c.mmx && c.sse) ? 1 : 0;
  if (std::strcmp(vendor, "AuthenticAMD") == 0 && (extended & kBitAMDMMXExt)) c.amdMmxExt = 1;
  // Set last, once the other fields hold their final values.
  c.done = 1;
}

}  // namespace

// True needs MMX and SSE only; callers that need SSE2 ask SSE2RoadUsable.
bool DetectSIMDSupport() {
  // Once per process; the static makes the cache's writes visible to every
  // thread that returns from here, also when two first calls overlap.
  static const bool checked = [] {
    if (!SIMDSupportCache.done) RunProcessorCheck();
    return true;
  }();
  (void)checked;
  return SIMDSupportCache.result != 0;
}

namespace {
// Atomic, so it can be switched while other threads read it.
std::atomic<bool> g_plainRoad{false};
}  // namespace

void ForcePlainRoadForTesting(bool on) { g_plainRoad = on; }
bool PlainRoadForced() { return g_plainRoad; }

bool SSE2RoadUsable() {
  const bool overall = DetectSIMDSupport();
  if (g_plainRoad) return false;
  const SIMDSupportCache_t& c = SIMDSupportCache;
  return c.sse2 != 0 && (overall || (c.mmx != 0 && c.amdMmxExt != 0));
}

// Overwrites both flags, so SetUseBase and SetRGBDomain must be called after it.
DCTFactory* DCTFactory::Init() {
  useBase = DetectSIMDSupport() && !g_plainRoad ? 0 : 1;
  rgbDomain = 0;
  return this;
}

i32 DCTFactory::SetUseBase(u32 value) {
  useBase = value;
  return 0;
}

i32 DCTFactory::SetRGBDomain(u32 value) {
  rgbDomain = value;
  return 0;
}

// Resolution 1 is full size; every other value gets the half and quarter class. AVX2 is considered
// only for full size and only when useBase is 0. The caller owns the object and must expect null
// when memory runs out.
CInverseDCT* DCTFactory::CreateInverseDCT8(u32 resolution) {
  if (resolution == 1) {
    if (useBase) return new (std::nothrow) CBaseIDCT_8Bit_FullRes_IEEE();
    if (platform::HasAVX2()) return new (std::nothrow) COptIDCT_8Bit_FullRes_AVX2();
    return new (std::nothrow) COptIDCT_8Bit_FullRes_IEEE();
  }
  if (useBase) return new (std::nothrow) CBaseIDCT_8Bit_Half_QuartRes_IEEE();
  return new (std::nothrow) COptIDCT_8Bit_Half_QuartRes_IEEE();
}

CInverseDCT* DCTFactory::CreateInverseDCT10(u32 resolution) {
  if (resolution == 1) {
    if (useBase) return new (std::nothrow) CBaseIDCT_10Bit_FullRes_IEEE();
    if (platform::HasAVX2()) return new (std::nothrow) COptIDCT_10Bit_FullRes_AVX2();
    return new (std::nothrow) COptIDCT_10Bit_FullRes_IEEE();
  }
  if (useBase) return new (std::nothrow) CBaseIDCT_10Bit_Half_QuartRes_IEEE();
  return new (std::nothrow) COptIDCT_10Bit_Half_QuartRes_IEEE();
}

// Forward transforms exist at full size only, so useBase alone decides.
CForwardDCT* DCTFactory::CreateForwardDCT8() {
  if (useBase) return new (std::nothrow) CBaseFDCT_8Bit_FullRes_IEEE();
  return new (std::nothrow) COptFDCT_8Bit_FullRes_IEEE();
}

CForwardDCT* DCTFactory::CreateForwardDCT10() {
  if (useBase) return new (std::nothrow) CBaseFDCT_10Bit_FullRes_IEEE();
  return new (std::nothrow) COptFDCT_10Bit_FullRes_IEEE();
}
