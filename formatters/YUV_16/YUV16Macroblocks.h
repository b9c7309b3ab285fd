#pragma once
// Macroblock writers of the 16-bit and float Y'CbCr families (Y'CbCr and
// RGB-domain blocks), on the shared macroblock walk. Samples carry four
// fraction bits (the 8-bit level v is 64 * v) and are clamped to 0..16383
// before they are mapped: a negative sample is black, not white.
//
// The caller's blocks are never written: a chroma widening pass or the
// BT.601/BT.709 step works on a copy.
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTOutputFormatter.h"

namespace yuv16 {

enum class Family { k10_6, k2_14, kFloat };

// FormatMacroblocks of the Y'CbCr classes. conversion is the SSE2 class's
// embedded object (null for the plain classes).
i32 FormatMacroblocksPlain(Family family, CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count,
                           MacroblockFormatParams* params);
i32 FormatMacroblocksSSE2(Family family, CDCTOutputFormatter& f, const OptColorConversion& conversion,
                          const i16* blocks, u8* dest, u32 count, MacroblockFormatParams* params);

// FormatMacroblocks of the RGB-domain classes (768 samples a macroblock).
i32 FormatRGBMacroblocksPlain(Family family, CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count,
                              MacroblockFormatParams* params);
i32 FormatRGBMacroblocksSSE2(Family family, CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count,
                             MacroblockFormatParams* params);

// The chroma widening of the 2.14 writers for store chroma codes 32
// (half-width chroma) and 8 (half-height chroma), in place on every
// macroblock of blocks, rows read in order; sse2 selects the SSE2 writer's
// arithmetic (whole 8-bit steps kept, means rounded up, no clip). 3 when
// the layout does not give the chroma roles four distinct blocks of the
// macroblock, else 0.
i32 WidenChroma2_14(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, i16* blocks, u32 count,
                    bool sse2);

}  // namespace yuv16
