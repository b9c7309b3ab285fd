// Planar lines of the 8-bit RGB_USHORT_2_14 classes. The SSE2 class reads
// one field of frame planes on the shared planar-line walk (16-bit-scale
// vector step, wide quantiser, alpha 16384). The plain class converts
// consecutive 4:2:2 lines (each source line one destination line) on the
// 8-bit scale, alpha 0, and takes no row record.
#include <cstddef>

#include "formatters/RGB_USHORT_10_6/RGBUShortPlanar.h"
#include "formatters/core/PlanarLineLayout.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"

using rgbushort::planar::Family2_14;

i32 BaseOutputFormatter_RGB_USHORT_2_14::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                           u32 firstLine, u32 lineCount, FormatterRowInfo_t*) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  if (lineCount == 0) return FORMATTER_SUCCESSFUL;
  if (planarlines::LinesPastRange(firstLine, lineCount)) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 w = width;
  const std::size_t pitch = rowBytes != 0 ? rowBytes : 8 * std::size_t(w);
  // An odd width's last pixel has a chroma sample of its own.
  const std::size_t chromaLine = (std::size_t(w) + 1) / 2;
  const rgbmatrix::StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  const bool bgra = colorComponentOrder == fmtcodes::kOrderBGRA;
  for (u32 i = 0; i < lineCount; ++i) {
    const u8* cb = cbRow + i * chromaLine;
    const u8* cr = crRow + i * chromaLine;
    rgbushort::planar::RemainderPixels<Family2_14>(dest + i * pitch, yRow + std::size_t(i) * w, {cb, cb, cr, cr}, 0, w,
                                                   m, bgra, 0);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 OptOutputFormatter_RGB_USHORT_2_14::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                          u32 firstLine, u32 lineCount, FormatterRowInfo_t* rowInfo) {
  const i32 rc = rgbushort::planar::FormatFrameLayoutLines<Family2_14, true>(*this, yRow, cbRow, crRow, dest, firstLine,
                                                                             lineCount, rowInfo, true);
  if (rc == FORMATTER_SUCCESSFUL) lineBytes = 8 * u32(width);
  return rc;
}
