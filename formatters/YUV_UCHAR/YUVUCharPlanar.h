#pragma once
// Planar-line writers of the YUV_UCHAR family: lines arriving as separate
// luma, Cb and Cr planes (8-bit bytes, or 16-bit words holding 10-bit
// samples) written as 8-bit 4:2:2 pixel pairs.
//
// Every body checks all it can before its first store and writes exactly
// the pixels of each line: nothing past a line's end, nothing into the
// caller's planes, nothing into the formatter but lineBytes.
#include "formatters/core/DCTOutputFormatter.h"

namespace yuvuchar {

// The 8-bit bodies of the plain and the SSE2 output classes.
i32 FormatPlanarLines8Plain(CDCTOutputFormatter& f, const u8* y, const u8* cb, const u8* cr, u8* dest, u32 firstLine,
                            u32 lineCount);
i32 FormatPlanarLines8SSE2(CDCTOutputFormatter& f, const u8* y, const u8* cb, const u8* cr, u8* dest, u32 firstLine,
                           u32 lineCount, const FormatterRowInfo_t* rowInfo);

// The 10-bit-input bodies (planes of 16-bit words).
i32 FormatPlanarLines10Plain(CDCTOutputFormatter& f, const u16* y, const u16* cb, const u16* cr, u8* dest,
                             u32 firstLine, u32 lineCount, const FormatterRowInfo_t* rowInfo);
i32 FormatPlanarLines10SSE2(CDCTOutputFormatter& f, const u16* y, const u16* cb, const u16* cr, u8* dest, u32 firstLine,
                            u32 lineCount, const FormatterRowInfo_t* rowInfo);

// Which plane lines feed output line i of a 4:2:0 call: luma line, and one
// chroma line or two to average (b == a for one).
struct PlanarPick {
  i32 luma;
  i32 chromaA;
  i32 chromaB;
};
// The 8-bit table (frame- or field-order chroma).
PlanarPick Pick420(u32 resolution, bool frameOrder, bool secondField, bool firstBand, bool lastBand, u32 n, u32 i);
// The 10-bit-input table (chroma always in field order).
PlanarPick Pick420TenBit(u32 resolution, bool secondField, bool firstBand, bool lastBand, u32 n, u32 i);

}  // namespace yuvuchar
