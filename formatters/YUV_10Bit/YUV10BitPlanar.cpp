// Plain planar-line writers of the 10-bit packed formatters: lines of
// three separate planes (8-bit, or 10-bit in 16-bit words) into V210 rows
// or the 8-bit raster with its 2-bit area.
#include <cstring>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/core/PlanarLineLayout.h"
#include "formatters/YUV_10Bit/YUV10BitPlanar.h"

namespace {

using namespace yuv10bit;

// With a pitch of 0 the minimum itself comes back, so a formatter without rowBytes gets tightly
// packed rows.
std::size_t AtLeast(std::size_t v, std::size_t min) { return v > min ? v : min; }

// Wraps the conversion in the callable that ConvertLine takes. It holds c by reference, so it must
// not outlive the formatter; the result code is handed on because WriteLines10 turns a failed
// ConvertLine into FORMATTER_ERROR_COLOR_CONVERSION.
auto PlainConvert(const BaseColorConversion& c) {
  return [&c](const u16* y, const u16* cb, const u16* cr, u16* oy, u16* ob, u16* orr) {
    return c.ConvertYCbCrRows(y, cb, cr, oy, ob, orr);
  };
}

}  // namespace

i32 CBaseDCTOutputFormatterYUV_V210::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                       u32 firstLine, u32 lineCount, FormatterRowInfo_t*) {
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  // Set ahead of the width check, so lineBytes changes even when an odd width is then refused.
  lineBytes = V210RowBytes(width);
  if (width & 1) return FORMATTER_ERROR_ODD_WIDTH;
  // A pitch shorter than the V210 row would run each row into the next.
  if (rowBytes != 0 && rowBytes < lineBytes) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (lineCount == 0) return FORMATTER_SUCCESSFUL;
  if (planarlines::LinesPastRange(firstLine, lineCount)) return FORMATTER_OPERATION_NOTSUPPORTED;
  // Lines of one call follow one another in the planes and lie a row apart.
  const std::size_t pitch = AtLeast(rowBytes, lineBytes);
  // firstLine plays no part in the placement: dest and the plane pointers are taken as the call's
  // first line. The factor 4 lifts 8-bit samples to the 10-bit scale, 235 to 940 for example.
  for (u32 k = 0; k < lineCount; ++k)
    WriteV210Pairs(PlanarLine(yRow, cbRow, crRow, width, Consecutive(k), 4), width / 2, dest + k * pitch);
  return FORMATTER_SUCCESSFUL;
}

i32 CBaseDCTOutputFormatterYUV_V210_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                               u8* dest, u32 firstLine, u32 lineCount,
                                                               FormatterRowInfo_t* rowInfo) {
  // Rounds down: a width of 7 gives 3 pairs, and the seventh pixel is not passed to the writer.
  const u32 pairs = width / 2;
  auto write = [pairs](const Lines16& l, u8* out) { WriteV210Pairs(l, pairs, out); };
  return FormatV210Lines10(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo, write,
                           PlainConvert(conversion10BitIn));
}

// The unnamed dest and firstLine are ignored: output goes through the record's sampleRow and
// twoBitRow, which must already point at the call's first line.
i32 CBaseOutputFormatter_YUV_10Bit_2_8::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8*, u32,
                                                          u32 lineCount, FormatterRowInfo_t* rowInfo) {
  using namespace fmtcodes;
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !rowInfo || !rowInfo->sampleRow || !rowInfo->twoBitRow)
    return FORMATTER_ERROR_NULL_BUFFER;
  if (colorComponentOrder != kOrderY0CbY1Cr && colorComponentOrder != kOrderCbY0CrY1)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool cbFirst = colorComponentOrder == kOrderCbY0CrY1;
  const std::size_t S = AtLeast(rowBytes, 2u * width);
  for (u32 k = 0; k < lineCount; ++k) {
    const Lines8 l = PlanarLine(yRow, cbRow, crRow, width, Consecutive(k), 4);
    u8* raster = rowInfo->sampleRow + k * S;
    // One 2-bit byte serves the four raster bytes of a pair, so a raster line of 3840 bytes has a
    // 2-bit line of 960. S is at least 2 x width, which leaves room for all width / 2 pairs.
    u8* twoBit = rowInfo->twoBitRow + k * (S >> 2);
    for (u32 p = 0; p < width / 2; ++p) Write2_8Pair(raster + 4 * p, twoBit + p, cbFirst, l(p));
  }
  return FORMATTER_SUCCESSFUL;
}

i32 CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                  u8* dest, u32 firstLine, u32 lineCount,
                                                                  FormatterRowInfo_t* rowInfo) {
  const u32 pairs = width / 2;
  // cbFirst comes from Format2_8Lines10, which has refused every order but the two 4:2:2 ones by
  // then.
  auto write = [pairs](const Lines16& l, OutLine out, bool cbFirst) {
    for (u32 p = 0; p < pairs; ++p) Write2_8Pair(out.raster + 4 * p, out.twoBit + p, cbFirst, l(p));
  };
  return Format2_8Lines10(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo, write,
                          PlainConvert(conversion10BitIn));
}
