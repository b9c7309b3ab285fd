#pragma once
// Host data-format codes as the formatter library sees them. The host's
// enums are bit flags; only the values the formatters test appear here.
#include "platform/Types.h"

namespace fmtcodes {

// DF_ComponentType_t: picks the pixel-format family.
inline constexpr u32 kComponentUChar = 1;       // 8-bit samples
inline constexpr u32 kComponentType2 = 2;       // only the ten-bit-input selection knows it
inline constexpr u32 kComponentUShort10_6 = 4;  // 16-bit words, 10 bits in the upper part
inline constexpr u32 kComponentShort2_14 = 8;   // signed 2.14 fixed point
inline constexpr u32 kComponentShort = 16;      // 16-bit RGB
inline constexpr u32 kComponentFloat = 32;      // 32-bit float
inline constexpr u32 kComponent10Bit2_8 = 64;   // 8-bit raster plus 2-bit plane
inline constexpr u32 kComponentV210 = 1024;     // V210 packed 10-bit

// DF_ColorSpace_t
inline constexpr u32 kColorSpaceRGB = 2;
inline constexpr u32 kColorSpace601 = 4;
inline constexpr u32 kColorSpace709 = 8;

inline constexpr bool IsYCbCrColorSpace(u32 cs) { return cs == kColorSpace601 || cs == kColorSpace709; }

// DF_Resolution_t
inline constexpr u32 kResolutionFull = 1;
inline constexpr u32 kResolutionHalf = 2;
inline constexpr u32 kResolutionQuarter = 4;

// DF_ChromaSubSampling_t as the frame store carries it.
inline constexpr u32 kChroma422 = 1;
inline constexpr u32 kChroma420Alternate = 8;  // Cb and Cr on alternate lines (block path only)
inline constexpr u32 kChroma411 = 32;          // block path only
inline constexpr u32 kChroma420 = 256;

// DF_ColorComponentOrder_t
inline constexpr u32 kOrderY0CbY1Cr = 1;
inline constexpr u32 kOrderCbY0CrY1 = 2;
inline constexpr u32 kOrderARGB = 4;
inline constexpr u32 kOrderBGRA = 8;
inline constexpr u32 kOrderRGB = 64;
inline constexpr u32 kOrderBGR = 128;

// DF_BufferFieldOrder_t bit values. The formatters only ever test them in
// the five groups below.
inline constexpr u32 kFieldOrder1 = 1;
inline constexpr u32 kFieldOrder2 = 2;
inline constexpr u32 kFieldOrder4 = 4;
inline constexpr u32 kFieldOrder8 = 8;
inline constexpr u32 kFieldOrder16 = 16;
inline constexpr u32 kFieldOrder32 = 32;
inline constexpr u32 kFieldOrder64 = 64;
inline constexpr u32 kFieldOrder128 = 128;
inline constexpr u32 kFieldOrder256 = 256;
inline constexpr u32 kFieldOrder512 = 512;
inline constexpr u32 kFieldOrder1024 = 1024;

// Both fields interleaved line by line.
inline constexpr bool IsInterleavedOrder(u32 o) { return o == 1 || o == 2 || o == 64; }
// First field's lines, then the second field's.
inline constexpr bool IsFirstFieldFirstOrder(u32 o) { return o == 4 || o == 128; }
// Second field's lines first.
inline constexpr bool IsSecondFieldFirstOrder(u32 o) { return o == 8 || o == 256; }
// One field only: the first, or the second.
inline constexpr bool IsFirstFieldOnlyOrder(u32 o) { return o == 16 || o == 512; }
inline constexpr bool IsSecondFieldOnlyOrder(u32 o) { return o == 32 || o == 1024; }

}  // namespace fmtcodes
