#pragma once
// The one record through which the transform, formatter and resampler
// objects are made. Each creator picks the plain or the SSE2 class by
// useBase, read afresh at every call. The transform creators live in dct/;
// the formatter and resampler creators are defined beside what they create
// (formatters/), so dct/ never depends on the formatters.
#include "platform/Types.h"

class CInverseDCT;
class CForwardDCT;
class CResampler;
class CDCTOutputFormatter;
class CDCTInputFormatter;

struct DCTFactory {
  u32 useBase;
  u32 rgbDomain;

  DCTFactory* Init();
  i32 SetUseBase(u32 value);
  i32 SetRGBDomain(u32 value);

  CInverseDCT* CreateInverseDCT8(u32 resolution);
  CInverseDCT* CreateInverseDCT10(u32 resolution);
  CForwardDCT* CreateForwardDCT8();
  CForwardDCT* CreateForwardDCT10();
  CResampler* CreateResampler(u32 kind);  // formatters/core
  CDCTOutputFormatter* CreateOutputFormatter(u32 componentType, u32 resolution, u32 tenBitInput,
                                             u32 colorSpace);                   // formatters/factory
  CDCTInputFormatter* CreateInputFormatter(u32 componentType, u32 colorSpace);  // formatters/factory
};

// Process-wide processor check, run once.
struct SIMDSupportCache_t {
  u8 done;
  u8 result;
  u8 mmx;
  u8 sse;
  u8 sse2;
  u8 amdMmxExt;
};
extern SIMDSupportCache_t SIMDSupportCache;

bool DetectSIMDSupport();

// Whether the engine's SSE2 code runs: SSE2 usable, and either the check's
// result or MMX with the extension flag; never while the plain road is
// forced.
bool SSE2RoadUsable();

// Test-only: while set, every factory initialised and every slice decoder or
// core made takes the plain classes and functions, whatever the processor
// check found. Set it before the objects are made.
void ForcePlainRoadForTesting(bool on);
bool PlainRoadForced();
i32 QueryCPUID(u32* featureWord, u32* extendedFeatureWord, char* vendor13);
