#pragma once
// Planar lines of 10-bit samples (16-bit words, the value in the low ten
// bits) of the 10-bit-input classes. Samples above 1023 are clamped
// (never wrapped to black). The caller's rows are only read: the colour
// step works on scratch rows. bufferFieldOrder is read, never changed.
//
// 4:2:2: packed planes; line k placed by bufferFieldOrder (frame, or two
// fields from firstLine) for calls of two or more lines, in the frame
// layout otherwise. 4:2:0: one field of frame planes, chroma by field
// order across band edges; the record must be given (-2 otherwise). An odd
// width ends with the last pixel's Y0 and Cb, inside the row.
#include "formatters/YUV_16/YUV16Macroblocks.h"
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTOutputFormatter.h"

namespace yuv16 {

i32 FormatTenBitLinesPlain(Family family, CDCTOutputFormatter& f, const BaseColorConversion& conversion, const u8* yRow,
                           const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                           const FormatterRowInfo_t* rowInfo);
// The SSE2 classes: eight pixels a step; 10_6 words clamped to
// 256..65279, 2.14 samples clamped to 4..1019 after the colour step (on scratch rows),
// exact float reciprocals; a component order other than 1 and 2 answers 3.
// The float class's 4:2:0 lines leave bufferFieldOrder unread and
// lineBytes as it was.
i32 FormatTenBitLinesSSE2(Family family, CDCTOutputFormatter& f, const OptColorConversion& conversion, const u8* yRow,
                          const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                          const FormatterRowInfo_t* rowInfo);

}  // namespace yuv16
