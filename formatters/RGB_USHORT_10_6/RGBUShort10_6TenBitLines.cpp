// 10-bit planar lines of the RGB_USHORT_10_6 _10BitIn classes on the
// shared ten-bit line walk: the plain class on 10-bit values (alpha 0), the
// SSE2 class on the 16-bit scale (alpha 0xFFFF, word orders 4 and 8 only).
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortMacroblocks.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortTenBitLines.h"

using rgbushort::macroblocks::Family10_6;
using rgbushort::tenbit::FormatTenBitLines;
using rgbushort::tenbit::Options;

i32 CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                       u8* dest, u32 firstLine, u32 lineCount,
                                                                       FormatterRowInfo_t* rowInfo) {
  return FormatTenBitLines<Family10_6>(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo, Options{});
}

i32 COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                      u8* dest, u32 firstLine, u32 lineCount,
                                                                      FormatterRowInfo_t* rowInfo) {
  Options o;
  o.arithmetic = rgbushort::tenbit::Arithmetic::kVector;
  o.refuseUnknownOrder = true;
  return FormatTenBitLines<Family10_6>(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo, o);
}
