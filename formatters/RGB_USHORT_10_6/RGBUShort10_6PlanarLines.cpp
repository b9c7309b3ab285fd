// Planar lines of the 8-bit RGB_USHORT_10_6 classes: the SSE2 class on the
// shared planar-line walk, the plain class with its scalar twin, so that
// both classes deliver the same lines.
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortPlanar.h"

using rgbushort::planar::Family10_6;
using rgbushort::planar::FormatFrameLayoutLines;

i32 CBaseDCTOutputFormatter_RGB_USHORT_10_6::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                               u8* dest, u32 firstLine, u32 lineCount,
                                                               FormatterRowInfo_t* rowInfo) {
  return FormatFrameLayoutLines<Family10_6, false>(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo,
                                                   false);
}

i32 COptDCTOutputFormatter_RGB_USHORT_10_6::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                              u8* dest, u32 firstLine, u32 lineCount,
                                                              FormatterRowInfo_t* rowInfo) {
  return FormatFrameLayoutLines<Family10_6, true>(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo,
                                                  false);
}
