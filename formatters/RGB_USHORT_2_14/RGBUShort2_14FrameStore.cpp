// Frame-store rows of the RGB_USHORT_2_14 classes. The SSE2 class runs the
// shared RGB frame-store driver with the wide 2.14 quantiser and alpha
// 16384. The plain class converts pixel pairs on the 8-bit scale with the
// Q16 matrix (alpha 0, order code 4 A,R,G,B and every other B,G,R,A), on
// the same chroma lines as the SSE2 class, so that band edges inside the
// picture interpolate instead of repeating a line.
#include <cstring>

#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace {

// trunc(k * s / 2): the odd pixel's half of two pairs' colour differences.
inline i32 Half(i32 k, i32 s) { return k * s / 2; }

inline u16 Plain2_14(i32 v) { return rgbushort::Word2_14Of8Bit(v >= 255 ? 255 : v < 0 ? 0 : v); }

void PlainRow(u8* out, const u8* y, const u8* ca, const u8* cb, u32 pairs, const rgbmatrix::q16::Matrix& m, u32 order) {
  const i32* k = m.k;
  auto cbAt = [&](u32 p) { return (ca == cb ? ca[2 * p] : (ca[2 * p] + cb[2 * p]) >> 1) - 128; };
  auto crAt = [&](u32 p) { return (ca == cb ? ca[2 * p + 1] : (ca[2 * p + 1] + cb[2 * p + 1]) >> 1) - 128; };
  auto put = [&](u8* o, i32 r, i32 g, i32 b) {
    const u16 R = Plain2_14(r), G = Plain2_14(g), B = Plain2_14(b);
    u16 words[4] = {B, G, R, 0};
    if (order == fmtcodes::kOrderARGB) words[0] = 0, words[1] = R, words[2] = G, words[3] = B;
    std::memcpy(o, words, sizeof words);
  };
  for (u32 p = 0; p < pairs; ++p) {
    const i32 u = cbAt(p), v = crAt(p);
    const i32 y0 = y[2 * p], y1 = y[2 * p + 1];
    put(out + 16 * p, (k[0] * y0 + k[1] * u + k[2] * v + 32768) >> 16, (k[3] * y0 - k[4] * u - k[5] * v + 32768) >> 16,
        (k[6] * y0 + k[7] * u + k[8] * v + 32768) >> 16);
    const u32 q = p + 1 < pairs ? p + 1 : p;
    const i32 su = u + cbAt(q), sv = v + crAt(q);
    put(out + 16 * p + 8, (k[0] * y1 + Half(k[1], su) + Half(k[2], sv) + 32768) >> 16,
        (k[3] * y1 - Half(k[4], su) - Half(k[5], sv) + 32768) >> 16,
        (k[6] * y1 + Half(k[7], su) + Half(k[8], sv) + 32768) >> 16);
  }
}

}  // namespace

i32 BaseOutputFormatter_RGB_USHORT_2_14::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                              u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  rgbframestore::Call c;
  const i32 rc = rgbframestore::PrepareCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, 8, c);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  const rgbmatrix::q16::Matrix& m = rgbmatrix::q16::ColorMatrixTable[rgbmatrix::Row(matrixCoefficients)];
  const u32 pairs = width / 2;
  rgbframestore::WalkField(
      c.geometry, c.layout, c.secondField, c.firstBand, c.lastBand,
      [&](u8* out, const u8* y, const u8* ca, const u8* cb) { PlainRow(out, y, ca, cb, pairs, m, c.order); });
  return FORMATTER_SUCCESSFUL;
}

i32 OptOutputFormatter_RGB_USHORT_2_14::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                             u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  return rgbframestore::FormatFrameStoreRowsSSE2<rgbushort::RGBUShort2_14Store>(*this, lumaRows, chromaRows, dest,
                                                                                fieldRows, rowInfo);
}
