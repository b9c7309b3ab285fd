// Planar lines of the RGB_UCHAR classes: a luma line with half-width Cb and
// Cr lines into four-byte pixels through the fixed studio matrix that
// rgbMatrix601 picks (no level expansion). Every 16-pixel unit reads only
// its own 8 chroma samples: an odd pixel takes the mean of its pair and the
// next, except the unit's last pixel and the line's last pixel, which keep
// their own pair's chroma.
//
// The plain class converts consecutive lines with rounding to nearest (pad
// 0). The SSE2 class reads one field of frame planes (luma lines
// 16 * ceil(width / 16) samples apart, chroma half that), 4:2:2 or 4:2:0
// with the row record's chroma walk, and converts whole units with the
// products of both pairs averaged before one truncating shift (pad 255).
#include <emmintrin.h>

#include <cstddef>

#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/RGB_UCHAR/RGBUCharStore.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace {

using rgbmatrix::StudioMatrix;

inline u8 ClampByte(i32 v) { return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void PutPixel(u8* p, i32 r, i32 g, i32 b, bool bgra, u8 pad) {
  if (bgra) {
    p[0] = ClampByte(b), p[1] = ClampByte(g), p[2] = ClampByte(r), p[3] = pad;
  } else {
    p[0] = pad, p[1] = ClampByte(r), p[2] = ClampByte(g), p[3] = ClampByte(b);
  }
}

// The chroma of one line: the rounded-up mean of lines a and b, sample by
// sample (a == b for a single line).
struct ChromaLines {
  const u8 *cbA, *cbB, *crA, *crB;
  i32 Cb(u32 k) const { return (cbA[k] + cbB[k] + 1) >> 1; }
  i32 Cr(u32 k) const { return (crA[k] + crB[k] + 1) >> 1; }
  ChromaLines At(u32 k) const { return {cbA + k, cbB + k, crA + k, crB + k}; }
};

// Pixels [from, to) of a line of `width`, rounded to nearest, horizontal
// means taken on the samples.
void RoundedPixels(u8* out, const u8* y, const ChromaLines& c, u32 from, u32 to, u32 width, const StudioMatrix& m,
                   bool bgra, u8 pad) {
  for (u32 x = from; x < to; ++x) {
    const u32 k = x >> 1;
    i32 u = c.Cb(k), v = c.Cr(k);
    if ((x & 1) != 0 && (x & 15) != 15 && x + 1 < width) {
      u = (u + c.Cb(k + 1) + 1) >> 1;
      v = (v + c.Cr(k + 1) + 1) >> 1;
    }
    u -= 128, v -= 128;
    const i32 y14 = 16384 * i32(y[x]);
    PutPixel(out + 4 * std::size_t(x), (y14 + m.kR * v + 8192) >> 14, (y14 - m.kGb * u - m.kGr * v + 8192) >> 14,
             (y14 + m.kB * u + 8192) >> 14, bgra, pad);
  }
}

struct Vectors {
  __m128i g, b, r;  // madd operands over (cb, cr) word pairs
};

Vectors VectorsOf(const StudioMatrix& m) {
  auto pairOf = [](i32 lo, i32 hi) {
    return _mm_set1_epi32(static_cast<i32>((static_cast<u32>(hi) << 16) | (static_cast<u32>(lo) & 0xFFFF)));
  };
  return {pairOf(m.kGb, m.kGr), pairOf(m.kB, 0), pairOf(0, m.kR)};
}

// Per-pixel sums of two pair products for 16 pixels from the 4-lane terms
// of pairs 0-3 and 4-7: an even pixel and pixel 15 twice its own pair's,
// an odd pixel its pair's plus the next pair's.
inline void PixelSums(__m128i lo, __m128i hi, __m128i out[4]) {
  const __m128i nextLo = _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
  const __m128i nextHi = _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 2, 1));
  const __m128i evenLo = _mm_add_epi32(lo, lo), evenHi = _mm_add_epi32(hi, hi);
  const __m128i oddLo = _mm_add_epi32(lo, nextLo), oddHi = _mm_add_epi32(hi, nextHi);
  out[0] = _mm_unpacklo_epi32(evenLo, oddLo);
  out[1] = _mm_unpackhi_epi32(evenLo, oddLo);
  out[2] = _mm_unpacklo_epi32(evenHi, oddHi);
  out[3] = _mm_unpackhi_epi32(evenHi, oddHi);
}

// (32768 Y +- sum + 64) >> 15 for 16 pixels, clamped to bytes.
inline __m128i Component(const __m128i y15[4], const __m128i sums[4], bool subtract) {
  __m128i v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = _mm_srai_epi32(subtract ? _mm_sub_epi32(y15[i], sums[i]) : _mm_add_epi32(y15[i], sums[i]), 15);
  return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
}

inline __m128i Load8(const u8* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// One 16-pixel unit: 16 luma samples, 8 Cb and 8 Cr.
void Unit(u8* out, const u8* y, const ChromaLines& ch, const Vectors& k, bool bgra) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c = _mm_unpacklo_epi8(_mm_avg_epu8(Load8(ch.cbA), Load8(ch.cbB)),
                                      _mm_avg_epu8(Load8(ch.crA), Load8(ch.crB)));
  const __m128i neutral = _mm_set1_epi16(128);
  const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(c, zero), neutral);  // pairs 0-3
  const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(c, zero), neutral);  // pairs 4-7
  __m128i sg[4], sb[4], sr[4];
  PixelSums(_mm_madd_epi16(lo, k.g), _mm_madd_epi16(hi, k.g), sg);
  PixelSums(_mm_madd_epi16(lo, k.b), _mm_madd_epi16(hi, k.b), sb);
  PixelSums(_mm_madd_epi16(lo, k.r), _mm_madd_epi16(hi, k.r), sr);
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i l16[2] = {_mm_unpacklo_epi8(luma, zero), _mm_unpackhi_epi8(luma, zero)};
  const __m128i round = _mm_set1_epi32(64);
  __m128i y15[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i w = (i & 1) == 0 ? _mm_unpacklo_epi16(l16[i >> 1], zero) : _mm_unpackhi_epi16(l16[i >> 1], zero);
    y15[i] = _mm_add_epi32(_mm_slli_epi32(w, 15), round);
  }
  rgbuchar::RGBUCharStore::StoreBytes<false>(out, Component(y15, sr, false), Component(y15, sg, true),
                                             Component(y15, sb, false),
                                             bgra ? fmtcodes::kOrderBGRA : fmtcodes::kOrderARGB);
}

// One SSE2 line: units over the first `unitPixels` pixels, the rest one
// by one, rounded.
void SSE2Line(u8* out, const u8* y, const ChromaLines& c, u32 unitPixels, u32 width, const StudioMatrix& m,
              const Vectors& k, bool bgra) {
  for (u32 x = 0; x < unitPixels; x += 16) Unit(out + 4 * std::size_t(x), y + x, c.At(x / 2), k, bgra);
  RoundedPixels(out, y, c, unitPixels, width, width, m, bgra, 255);
}

}  // namespace

i32 CBaseDCTOutputFormatter_RGB_UCHAR::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                         u32 firstLine, u32 lineCount, FormatterRowInfo_t*) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  const u32 w = width;
  lineBytes = 4 * w;
  if (firstLine + lineCount <= firstLine) return FORMATTER_SUCCESSFUL;
  const StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  const bool bgra = colorComponentOrder == fmtcodes::kOrderBGRA;
  const std::size_t step = rowBytes != 0 ? rowBytes : 4 * w;
  // An odd width's last pixel has a chroma sample of its own.
  const std::size_t chromaLine = (w + 1) / 2;
  for (u32 n = 0; n < lineCount; ++n) {
    const u8* cb = cbRow + n * chromaLine;
    const u8* cr = crRow + n * chromaLine;
    RoundedPixels(dest + n * step, yRow + std::size_t(n) * w, {cb, cb, cr, cr}, 0, w, w, m, bgra, 0);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTOutputFormatter_RGB_UCHAR::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                        u32 firstLine, u32 lineCount, FormatterRowInfo_t* rowInfo) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest || !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  // The units are written in these two orders only.
  if (colorComponentOrder != fmtcodes::kOrderARGB && colorComponentOrder != fmtcodes::kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  const StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  const Vectors k = VectorsOf(m);
  const bool bgra = colorComponentOrder == fmtcodes::kOrderBGRA;
  const u32 w = width;
  const std::size_t lumaPitch = 16 * ((std::size_t(w) + 15) >> 4);
  const u32 lineStep = rowInfo->lineStep != 0 ? rowInfo->lineStep : 1;
  rgbframestore::FieldGeometry g;
  g.pitch = static_cast<std::ptrdiff_t>(lumaPitch);
  g.chromaPitch = static_cast<std::ptrdiff_t>(lumaPitch / 2);
  g.destStep = static_cast<std::ptrdiff_t>(lineStep) * static_cast<std::ptrdiff_t>(rowBytes != 0 ? rowBytes : 4 * w);
  g.dest = dest;
  rgbframestore::ChromaLayout layout;
  u32 unitPixels;
  if (sourceChromaFormat == fmtcodes::kChroma422) {
    if (firstLine + lineCount <= firstLine) return FORMATTER_SUCCESSFUL;
    // Field line firstLine of the frame planes.
    g.luma = yRow + 2 * std::size_t(firstLine) * lumaPitch;
    g.chroma = cbRow + std::size_t(firstLine) * lumaPitch;
    layout = rgbframestore::ChromaLayout::k422;
    unitPixels = w & ~31u;
  } else {
    g.luma = yRow;
    g.chroma = cbRow;
    layout = rowInfo->frameOrderChroma == 1 ? rgbframestore::ChromaLayout::k420FrameOrder
                                            : rgbframestore::ChromaLayout::k420FieldOrder;
    unitPixels = w & ~15u;
  }
  g.rows = lineCount;
  rgbframestore::WalkField(g, layout, rowInfo->field != 0, rowInfo->firstBand != 0, rowInfo->lastBand != 0,
                           [&](u8* out, const u8* y, const u8* a, const u8* b) {
                             SSE2Line(out, y, {a, b, crRow + (a - cbRow), crRow + (b - cbRow)}, unitPixels, w, m, k, bgra);
                           });
  return FORMATTER_SUCCESSFUL;
}
