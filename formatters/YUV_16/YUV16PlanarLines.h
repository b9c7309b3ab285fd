#pragma once
// Planar-line writers of the 16-bit Y'CbCr families: lines of planar 8-bit
// Y'CbCr (half-width Cb and Cr rows) into the 10_6 or 2.14 raster.
//
// Plain 2.14: packed 4:2:2 planes, no clamp, no colour step; an odd width
// ends with the last pixel's half pair (Y0 and Cb), inside the row.
// SSE2 10_6 and 2.14: one field's lines of planes that alternate the two
// fields line by line (luma lines 2P apart, chroma P, or P / 2 for 4:2:0
// chroma in frame order, P the width rounded up to 16); 4:2:2 lines in
// groups of 32 clamped pixels and an unclamped remainder (2.14: clamped to
// 256..65279 as a 16-bit value), 4:2:0 lines in whole 16-pixel groups with
// chroma interpolated by field order.
//
// Refusals come before anything is written: -1 uninitialised, -2 a null
// row, destination or (where it is read) record, 12 a store chroma format
// other than 4:2:2 and 4:2:0, 3 a component order other than the two
// Y'CbCr ones, -5 an odd width with 4:2:2 lines.
#include "formatters/YUV_16/YUV16Macroblocks.h"
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTOutputFormatter.h"

namespace yuv16 {

// The 2.14 word of a 16-bit value (the 8-bit sample in the upper byte).
void LumaToShort2_14(u16 s16, u16* out);
void ChromaToShort2_14(u16 s16, u16* out);

i32 FormatPlanarLinesPlain2_14(const CDCTOutputFormatter& f, const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                               u32 lineCount);
// family k10_6 or k2_14.
i32 FormatPlanarLinesSSE2(Family family, const CDCTOutputFormatter& f, const OptColorConversion& conversion,
                          const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                          const FormatterRowInfo_t* rowInfo);

}  // namespace yuv16
