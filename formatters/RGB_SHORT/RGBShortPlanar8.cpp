// 8-bit planar lines of the SSE2 RGB_SHORT class: a luma plane and separate
// Cb and Cr planes (rows 16 * ceil(width / 16) samples for 4:2:2, whose
// lines hold every pixel, 16 * (width / 16) for 4:2:0, whose lines stop at
// the last whole 16; chroma half that), one field of the frame's lines a
// call, into four 16-bit words a pixel with alpha 0xFFFF through the studio
// matrix rgbMatrix601 picks.
//
// Samples widen by byte duplication (Y16 = 257 Y, C16 = 257 (C - 128)); an
// odd pixel takes the mean of its pair's products and the next pair's,
// closed every 16 pixels. 4:2:2 lines take the field's own chroma rows and
// end, past the last whole 32 pixels, with pixels at 8-bit precision
// shifted left by 8 that keep their own pair's chroma; 4:2:0 lines take
// frame-order or field-order chroma as the row record says and cover the
// whole 16-pixel groups. Rows lie lineStep * rowBytes apart (8 * width
// when rowBytes is 0).
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/RGB_SHORT/RGBShortKernels.h"
#include "formatters/RGB_SHORT/RGBShortStore.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/PlanarLineLayout.h"
#include "formatters/core/RGBColorMatrix.h"

namespace {

using rgbmatrix::StudioMatrix;

using namespace rgbshort::kernel;

inline __m128i Load8(const u8* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load16(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// x * 257 in 32-bit lanes.
inline __m128i Times257(__m128i x) { return _mm_add_epi32(_mm_slli_epi32(x, 8), x); }

// 16 pixels: 16 luma bytes, 8 Cb and 8 Cr bytes.
void Block16(u8* out, const u8* y, __m128i cb8, __m128i cr8, const Vectors& k, u32 order) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
  const __m128i db = _mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), c128);
  const __m128i dr = _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), c128);
  const __m128i lo = _mm_unpacklo_epi16(db, dr), hi = _mm_unpackhi_epi16(db, dr);
  // k * 257 (C - 128) = k * C16 exactly.
  const __m128i terms[3][2] = {{Times257(_mm_madd_epi16(lo, k.r)), Times257(_mm_madd_epi16(hi, k.r))},
                               {Times257(_mm_madd_epi16(lo, k.g)), Times257(_mm_madd_epi16(hi, k.g))},
                               {Times257(_mm_madd_epi16(lo, k.b)), Times257(_mm_madd_epi16(hi, k.b))}};
  const __m128i luma = Load16(y);
  const __m128i y16[2] = {_mm_unpacklo_epi8(luma, luma), _mm_unpackhi_epi8(luma, luma)};
  rgbframestore::GroupPixels px;
  for (int h = 0; h < 2; ++h) {
    __m128i Y[2];
    LumaTimes16384(y16[h], Y);
    __m128i t[3][2];
    for (int c = 0; c < 3; ++c) HalfTerms(terms[c], h, t[c]);
    px.r[h] = Component(Y, t[0], false);
    px.g[h] = Component(Y, t[1], true);
    px.b[h] = Component(Y, t[2], false);
  }
  rgbshort::RGBShortStore::StoreGroup<false>(out, px, order);
}

// Blocks of 16 pixels from chroma lines a and b (their byte mean rounding
// up when they differ).
void Blocks(u8* out, const u8* y, const u8* cbA, const u8* cbB, const u8* crA, const u8* crB, u32 blocks,
            const Vectors& k, u32 order) {
  for (u32 i = 0; i < blocks; ++i) {
    const __m128i cb = _mm_avg_epu8(Load8(cbA + 8 * i), Load8(cbB + 8 * i));
    const __m128i cr = _mm_avg_epu8(Load8(crA + 8 * i), Load8(crB + 8 * i));
    Block16(out + 128 * std::size_t(i), y + 16 * i, cb, cr, k, order);
  }
}

inline u16 Tail(i32 v) { return static_cast<u16>(std::clamp(v, 0, 255) << 8); }

// Pixels [from, width) at 8-bit precision, each pair on its own chroma.
void TailPixels(u8* out, const u8* y, const u8* cb, const u8* cr, u32 from, u32 width, const StudioMatrix& m,
                u32 order) {
  for (u32 x = from; x < width; ++x) {
    const i32 db = cb[x >> 1] - 128, dr = cr[x >> 1] - 128, Y = 16384 * y[x];
    rgbshort::RGBShortStore::StorePixel(out + 8 * std::size_t(x), Tail((Y + m.kR * dr + 8192) >> 14),
                                        Tail((Y - m.kGr * dr - m.kGb * db + 8192) >> 14),
                                        Tail((Y + m.kB * db + 8192) >> 14), order);
  }
}

}  // namespace

i32 COptDCTOutputFormatter_RGB_SHORT::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                        u32 firstLine, u32 lineCount, FormatterRowInfo_t* rowInfo) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest || !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (sourceChromaFormat != fmtcodes::kChroma422 && sourceChromaFormat != fmtcodes::kChroma420)
    return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  if (colorComponentOrder != fmtcodes::kOrderARGB && colorComponentOrder != fmtcodes::kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  lineBytes = rowBytes != 0 ? rowBytes : 8 * u32(width);
  const StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  const Vectors k = VectorsOf(m);
  const u32 order = colorComponentOrder, w = width, w16 = 16 * (w / 16);
  const std::ptrdiff_t destStep = std::ptrdiff_t(rowInfo->lineStep != 0 ? rowInfo->lineStep : 1) * lineBytes;
  rgbframestore::FieldGeometry g;
  g.luma = yRow;
  g.chroma = cbRow;
  g.dest = dest;
  g.pitch = w16;
  g.chromaPitch = w16 / 2;  // in frame order too: 16 * (width / 32) falls short of a row
  g.destStep = destStep;
  if (sourceChromaFormat == fmtcodes::kChroma422) {
    // Lines firstLine on of the field; the last pixels past whole 32s at
    // 8-bit precision. The lines hold all width pixels, so rows are rounded
    // up to 16: rows of 16 * (width / 16) would take the pixels past it from
    // the other field's line, and the last line would end past the planes.
    const u32 pitch = 16 * ((w + 15) / 16);
    g.pitch = pitch;
    g.chromaPitch = pitch / 2;
    g.luma = yRow + std::size_t(firstLine) * 2 * pitch;
    g.chroma = cbRow + std::size_t(firstLine) * pitch;
    g.rows = lineCount;
    const u32 groups = w / 32;
    const std::ptrdiff_t crOffset = crRow - cbRow;
    rgbframestore::WalkField(g, rgbframestore::ChromaLayout::k422, false, true, true,
                             [&](u8* out, const u8* y, const u8* ca, const u8*) {
                               Blocks(out, y, ca, ca, ca + crOffset, ca + crOffset, 2 * groups, k, order);
                               TailPixels(out, y, ca, ca + crOffset, 32 * groups, w, m, order);
                             });
    return FORMATTER_SUCCESSFUL;
  }
  const bool frameOrder = rowInfo->frameOrderChroma == 1;
  // Field-order lines come in pairs: an odd count leaves its last line.
  g.rows = frameOrder ? lineCount : lineCount & ~1u;
  const std::ptrdiff_t crOffset = crRow - cbRow;
  rgbframestore::WalkField(
      g, frameOrder ? rgbframestore::ChromaLayout::k420FrameOrder : rgbframestore::ChromaLayout::k420FieldOrder,
      rowInfo->field != 0, rowInfo->firstBand != 0, rowInfo->lastBand != 0,
      [&](u8* out, const u8* y, const u8* ca, const u8* cb) {
        Blocks(out, y, ca, cb, ca + crOffset, cb + crOffset, w16 / 16, k, order);
      });
  return FORMATTER_SUCCESSFUL;
}
