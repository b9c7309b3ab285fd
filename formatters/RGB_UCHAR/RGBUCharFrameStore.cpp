// Frame-store rows of the RGB_UCHAR classes. Both walk the band with the
// shared RGB frame-store walk; the SSE2 class converts through the shared
// SSE2 driver (Q13, pad 255, chroma interpolated across band edges), the
// plain class pair by pair in Q16 (pad 0, every band by itself, vertical
// means rounding down).
#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/RGB_UCHAR/RGBUCharStore.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace {

inline u8 ClampByte(i32 v) { return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One row of `width` pixels; the last pair's second pixel (and an odd
// width's lone last pixel) takes its own pair's chroma.
void PlainRow(u8* out, const u8* y, const u8* ca, const u8* cb, u32 width, const rgbmatrix::q16::Matrix& matrix,
              bool argb) {
  const i32* M = matrix.k;
  auto chroma = [&](u32 i) { return ca == cb ? i32(ca[i]) : (i32(ca[i]) + i32(cb[i])) >> 1; };
  auto put = [&](u8* p, i32 r, i32 g, i32 b) {
    if (argb) {
      p[0] = 0, p[1] = ClampByte(r), p[2] = ClampByte(g), p[3] = ClampByte(b);
    } else {
      p[0] = ClampByte(b), p[1] = ClampByte(g), p[2] = ClampByte(r), p[3] = 0;
    }
  };
  for (u32 p = 0; 2 * p < width; ++p) {
    const i32 Cb = chroma(2 * p), Cr = chroma(2 * p + 1);
    const i32 cbc = Cb - 128, crc = Cr - 128;
    const i32 y0 = y[2 * p];
    put(out + 8 * p, (M[0] * y0 + M[1] * cbc + M[2] * crc + 32768) >> 16,
        (M[3] * y0 - M[4] * cbc - M[5] * crc + 32768) >> 16, (M[6] * y0 + M[7] * cbc + M[8] * crc + 32768) >> 16);
    if (2 * p + 1 >= width) break;
    const bool hasNext = 2 * p + 2 < width;
    const i32 sb = Cb + (hasNext ? chroma(2 * p + 2) : Cb) - 256;
    const i32 sr = Cr + (hasNext ? chroma(2 * p + 3) : Cr) - 256;
    const i32 y1 = y[2 * p + 1];
    put(out + 8 * p + 4, (M[0] * y1 + M[1] * sb / 2 + M[2] * sr / 2 + 32768) >> 16,
        (M[3] * y1 - M[4] * sb / 2 - M[5] * sr / 2 + 32768) >> 16,
        (M[6] * y1 + M[7] * sb / 2 + M[8] * sr / 2 + 32768) >> 16);
  }
}

}  // namespace

i32 CBaseDCTOutputFormatter_RGB_UCHAR::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                            u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  rgbframestore::Call c;
  const i32 rc = rgbframestore::PrepareCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, 4, c);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  const rgbmatrix::q16::Matrix& matrix = rgbmatrix::q16::ColorMatrixTable[rgbmatrix::Row(matrixCoefficients)];
  const bool argb = colorComponentOrder == fmtcodes::kOrderARGB;
  const u32 w = width;
  // Each band by itself: both edges repeat the nearest line inside the band.
  rgbframestore::WalkField(
      c.geometry, c.layout, c.secondField, true, true,
      [&](u8* out, const u8* y, const u8* ca, const u8* cb) { PlainRow(out, y, ca, cb, w, matrix, argb); });
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTOutputFormatter_RGB_UCHAR::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                           u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  return rgbframestore::FormatFrameStoreRowsSSE2<rgbuchar::RGBUCharStore>(*this, lumaRows, chromaRows, dest, fieldRows,
                                                                          rowInfo);
}
