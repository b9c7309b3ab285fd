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
//
// The _10BitIn classes take 16-bit words holding 10-bit samples: 4:2:2
// lines placed by the buffer field order (frame, or two field areas), or
// one field's lines of 4:2:0 planes on the same chroma walk. The plain
// class converts the 10-bit values (4:2:2) or the values rounded to 8 bits
// (4:2:0) with rounding, pad 0; the SSE2 class at a 16-bit scale through
// the frame-store rows' pixel store, pad 255.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/RGB_UCHAR/RGBUCharKernels.h"
#include "formatters/RGB_UCHAR/RGBUCharStore.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/PlanarLineLayout.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace {

using namespace planarlines;
using rgbmatrix::StudioMatrix;
using rgbuchar::kernel::PixelSums;
using rgbuchar::kernel::Vectors;
using rgbuchar::kernel::VectorsOf;

inline u8 ClampByte(i32 v) { return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline u8 ClampByte10(i32 v) { return static_cast<u8>(v < 1 ? 1 : v > 255 ? 255 : v); }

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
  const __m128i c =
      _mm_unpacklo_epi8(_mm_avg_epu8(Load8(ch.cbA), Load8(ch.cbB)), _mm_avg_epu8(Load8(ch.crA), Load8(ch.crB)));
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

// ---- 10-bit input ----

inline u8 ToByteFrom10(i32 v) { return ClampByte10((std::clamp(v, 0, 1023) + 2) >> 2); }

// Plain, 4:2:2: the 10-bit samples through the matrix, rounded; chroma
// means on the samples, the last pair of every 8 and of the line keeping
// its own.
void Plain10Line422(u8* out, const i16* y, const i16* cb, const i16* cr, u32 width, const StudioMatrix& m, bool bgra) {
  for (u32 x = 0; x < width; ++x) {
    const u32 k = x >> 1;
    i32 u = cb[k], v = cr[k];
    if ((x & 1) != 0 && (k & 7) != 7 && x + 1 < width) {
      u = (u + cb[k + 1] + 1) >> 1;
      v = (v + cr[k + 1] + 1) >> 1;
    }
    u -= 512, v -= 512;
    const i32 y14 = 16384 * i32(y[x]);
    PutPixel(out + 4 * std::size_t(x), ToByteFrom10((y14 + m.kR * v + 8192) >> 14),
             ToByteFrom10((y14 - m.kGb * u - m.kGr * v + 8192) >> 14), ToByteFrom10((y14 + m.kB * u + 8192) >> 14),
             bgra, 0);
  }
}

inline i32 To8(i32 s) { return std::clamp((s + 2) >> 2, 1, 255); }

// Plain, 4:2:0: each sample (chroma after the vertical mean) rounded to 8
// bits first; an odd pixel takes the mean of both pairs' terms, the line's
// last pair its own.
void Plain10Line420(u8* out, const i16* y, const i16* cbA, const i16* cbB, const i16* crA, const i16* crB, u32 width,
                    const StudioMatrix& m, bool bgra) {
  struct Terms {
    i32 r, g, b;
  };
  auto terms = [&](u32 k) {
    const i32 cb = i32(i16(64 * To8((cbA[k] + cbB[k] + 1) >> 1) - 8192));
    const i32 cr = i32(i16(64 * To8((crA[k] + crB[k] + 1) >> 1) - 8192));
    return Terms{(m.kR * cr) >> 16, (m.kGb * cb + m.kGr * cr) >> 16, (m.kB * cb) >> 16};
  };
  for (u32 x = 0; x < width; ++x) {
    const u32 k = x >> 1;
    Terms t = terms(k);
    if ((x & 1) != 0 && x + 1 < width) {
      const Terms n = terms(k + 1);
      t = {(t.r + n.r + 1) >> 1, (t.g + n.g + 1) >> 1, (t.b + n.b + 1) >> 1};
    }
    const i32 yv = 16 * To8(y[x]);
    PutPixel(out + 4 * std::size_t(x), ToByteFrom10((yv + t.r) >> 2), ToByteFrom10((yv - t.g) >> 2),
             ToByteFrom10((yv + t.b) >> 2), bgra, 0);
  }
}

inline __m128i Load16(const u16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// SSE2, one group of 16 pixels from 10-bit words taken mod 1024, chroma
// 32 (a + b) for the lines a and b (a == b: one line).
void Group10(u8* out, const u16* y, const u16* cbA, const u16* cbB, const u16* crA, const u16* crB, const Vectors& k,
             u32 order) {
  const __m128i mask = _mm_set1_epi16(0x3FF), bias = _mm_set1_epi16(static_cast<i16>(0x8000));
  auto chroma = [&](const u16* a, const u16* b) {
    const __m128i sum = _mm_add_epi16(_mm_and_si128(Load16(a), mask), _mm_and_si128(Load16(b), mask));
    return _mm_xor_si128(_mm_slli_epi16(sum, 5), bias);  // 32 (a + b) - 32768
  };
  const __m128i y16[2] = {_mm_slli_epi16(_mm_and_si128(Load16(y), mask), 6),
                          _mm_slli_epi16(_mm_and_si128(Load16(y + 8), mask), 6)};
  rgbuchar::kernel::Group16(out, y16, chroma(cbA, cbB), chroma(crA, crB), k, order);
}

// SSE2, one line: whole groups, then a last partial group converted on a
// padded copy (its last chroma pair repeated, so the line's last pixel
// keeps its own) of which only the line's pixels are stored.
void Line10(u8* out, const u16* y, const u16* cbA, const u16* cbB, const u16* crA, const u16* crB, u32 width,
            const Vectors& k, u32 order) {
  const u32 whole = width & ~15u;
  for (u32 x = 0; x < whole; x += 16)
    Group10(out + 4 * std::size_t(x), y + x, cbA + x / 2, cbB + x / 2, crA + x / 2, crB + x / 2, k, order);
  const u32 rest = width - whole;
  if (rest == 0) return;
  alignas(16) u16 ys[16] = {}, c[4][8];
  alignas(16) u8 px[64];
  const u32 pairs = (rest + 1) / 2, at = whole / 2;
  std::copy_n(y + whole, rest, ys);
  const u16* src[4] = {cbA + at, cbB + at, crA + at, crB + at};
  for (int i = 0; i < 4; ++i)
    for (u32 j = 0; j < 8; ++j) c[i][j] = src[i][std::min(j, pairs - 1)];
  Group10(px, ys, c[0], c[1], c[2], c[3], k, order);
  std::copy_n(px, 4 * rest, out + 4 * std::size_t(whole));
}

}  // namespace

i32 CBaseDCTOutputFormatter_RGB_UCHAR::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                         u32 firstLine, u32 lineCount, FormatterRowInfo_t*) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  const u32 w = width;
  lineBytes = 4 * w;
  if (lineCount == 0) return FORMATTER_SUCCESSFUL;
  if (planarlines::LinesPastRange(firstLine, lineCount)) return FORMATTER_OPERATION_NOTSUPPORTED;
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
    if (lineCount == 0) return FORMATTER_SUCCESSFUL;
    if (planarlines::LinesPastRange(firstLine, lineCount)) return FORMATTER_OPERATION_NOTSUPPORTED;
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
  rgbframestore::WalkField(
      g, layout, rowInfo->field != 0, rowInfo->firstBand != 0, rowInfo->lastBand != 0,
      [&](u8* out, const u8* y, const u8* a, const u8* b) {
        SSE2Line(out, y, {a, b, crRow + (a - cbRow), crRow + (b - cbRow)}, unitPixels, w, m, k, bgra);
      });
  return FORMATTER_SUCCESSFUL;
}

namespace {}  // namespace

i32 CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn::FormatPlanarLines(const u8* yBytes, const u8* cbBytes, const u8* crBytes,
                                                                 u8* dest, u32 firstLine, u32 lineCount,
                                                                 FormatterRowInfo_t* rowInfo) {
  TenBitCall c;
  const i32 rc = PrepareTenBitCall(*this, yBytes, cbBytes, crBytes, dest, lineCount, rowInfo, 4, c);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  const i16* y = reinterpret_cast<const i16*>(yBytes);
  const i16* cb = reinterpret_cast<const i16*>(cbBytes);
  const i16* cr = reinterpret_cast<const i16*>(crBytes);
  const StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  const u32 w = width;
  const std::size_t chromaLine = (w + 1) / 2;  // an odd width's last pixel has a sample of its own
  if (!c.is420) {
    const LinePlacement p = Placement(c.layout, dest, firstLine, lineBytes, height, fieldGap);
    for (u32 j = 0; j < lineCount; ++j)
      Plain10Line422(p.Line(j), y + std::size_t(j) * w, cb + j * chromaLine, cr + j * chromaLine, w, m, c.bgra);
    return FORMATTER_SUCCESSFUL;
  }
  const std::ptrdiff_t step = std::ptrdiff_t(rowInfo->lineStep != 0 ? rowInfo->lineStep : 1) * lineBytes;
  WalkFieldLines(y, cb, cr, dest, w, chromaLine, step, lineCount, *rowInfo,
                 [&](u8* out, const i16* yl, const i16* ca, const i16* cbb, const i16* ra, const i16* rb) {
                   Plain10Line420(out, yl, ca, cbb, ra, rb, w, m, c.bgra);
                 });
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTOutputFormatter_RGB_UCHAR_10BitIn::FormatPlanarLines(const u8* yBytes, const u8* cbBytes, const u8* crBytes,
                                                                u8* dest, u32 firstLine, u32 lineCount,
                                                                FormatterRowInfo_t* rowInfo) {
  TenBitCall c;
  const i32 rc = PrepareTenBitCall(*this, yBytes, cbBytes, crBytes, dest, lineCount, rowInfo, 4, c);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  // The groups are stored in these two orders only.
  if (colorComponentOrder != fmtcodes::kOrderARGB && colorComponentOrder != fmtcodes::kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  const u16* y = reinterpret_cast<const u16*>(yBytes);
  const u16* cb = reinterpret_cast<const u16*>(cbBytes);
  const u16* cr = reinterpret_cast<const u16*>(crBytes);
  const Vectors k = VectorsOf(rgbmatrix::Studio(rgbMatrix601));
  const u32 w = width, order = colorComponentOrder;
  if (!c.is420) {
    // Lines of whole groups, one after another.
    const std::size_t line = 16 * ((std::size_t(w) + 15) >> 4);
    const LinePlacement p = Placement(c.layout, dest, firstLine, lineBytes, height, fieldGap);
    for (u32 j = 0; j < lineCount; ++j) {
      const u16* cbl = cb + j * line / 2;
      const u16* crl = cr + j * line / 2;
      Line10(p.Line(j), y + j * line, cbl, cbl, crl, crl, w, k, order);
    }
    return FORMATTER_SUCCESSFUL;
  }
  // Frame lines of whole 8-pixel units, both fields interleaved; chroma
  // lines of both fields interleaved, each half a frame line.
  const std::size_t frameLine = 8 * ((std::size_t(w) + 7) >> 3);
  const std::ptrdiff_t step = std::ptrdiff_t(rowInfo->lineStep != 0 ? rowInfo->lineStep : 1) * lineBytes;
  WalkFieldLines(y, cb, cr, dest, frameLine, frameLine / 2, step, lineCount, *rowInfo,
                 [&](u8* out, const u16* yl, const u16* ca, const u16* cbb, const u16* ra, const u16* rb) {
                   Line10(out, yl, ca, cbb, ra, rb, w, k, order);
                 });
  return FORMATTER_SUCCESSFUL;
}
