// 10-bit planar lines of the RGB_USHORT_2_14 _10BitIn classes on the
// shared ten-bit line walk: the plain class on 10-bit values (alpha 0); the
// SSE2 class on the 16-bit scale with the wide quantiser (alpha 16384),
// whole groups of 16 pixels only, and refusing chroma codes and word orders
// it has no writer for. Both read the neighbouring band's chroma line at a
// 4:2:0 band edge unless the band flags say the picture ends there.
#include "formatters/RGB_USHORT_10_6/RGBUShortMacroblocks.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortTenBitLines.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"

using rgbushort::macroblocks::Family2_14;
using rgbushort::tenbit::FormatTenBitLines;
using rgbushort::tenbit::Options;

i32 BaseOutputFormatter_RGB_USHORT_2_14_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                   u8* dest, u32 firstLine, u32 lineCount,
                                                                   FormatterRowInfo_t* rowInfo) {
  return FormatTenBitLines<Family2_14>(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo, Options{});
}

i32 OptOutputFormatter_RGB_USHORT_2_14_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                  u8* dest, u32 firstLine, u32 lineCount,
                                                                  FormatterRowInfo_t* rowInfo) {
  Options o;
  o.arithmetic = rgbushort::tenbit::Arithmetic::kVector;
  o.unknownChroma = FORMATTER_OPERATION_NOTSUPPORTED;
  o.refuseUnknownOrder = true;
  o.refusePartialGroups = true;
  return FormatTenBitLines<Family2_14>(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo, o);
}
