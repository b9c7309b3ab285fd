// Planar lines of the RGB_SHORT _10BitIn classes: luma and half-width Cb,
// Cr lines of 16-bit words holding 10-bit samples (each used as s * 64 at
// 16-bit scale, bits above the tenth dropped) into four 16-bit words a
// pixel through the studio matrix rgbMatrix601 picks. 4:2:2 lines are
// placed by the buffer field order (a frame, or two field areas); 4:2:0
// lines are one field of a band, chroma in field order, placed lineStep
// rows apart. The lines come in pairs: an odd 4:2:0 count leaves its last
// line unwritten.
//
// The plain class writes alpha 0, means the two chroma lines of an
// interpolated 4:2:0 line exactly and interpolates across the whole line;
// the SSE2 class writes alpha 0xFFFF, means the 10-bit words rounding up
// and closes the interpolation at every 16 pixels, as it does in 4:2:2.
// Both write exactly width pixels a line.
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

using namespace planarlines;
using rgbmatrix::StudioMatrix;

inline i32 S16(u16 s) { return (s & 0x3FF) << 6; }
inline u16 Clamp16(i32 v) { return static_cast<u16>(std::clamp(v, 0, 65535)); }

struct Terms {
  i32 r, g, b;
};

inline Terms TermsOf(i32 cb16, i32 cr16, const StudioMatrix& m) {
  const i32 cb = cb16 - 32768, cr = cr16 - 32768;
  return {m.kR * cr, m.kGb * cb + m.kGr * cr, m.kB * cb};
}

inline void Put(u16* p, i32 y16, const Terms& t, bool bgra, u16 alpha) {
  const i32 Y = 16384 * y16;
  const u16 R = Clamp16((Y + t.r + 8192) >> 14), G = Clamp16((Y - t.g + 8192) >> 14),
            B = Clamp16((Y + t.b + 8192) >> 14);
  if (bgra) {
    p[0] = B, p[1] = G, p[2] = R, p[3] = alpha;
  } else {
    p[0] = alpha, p[1] = R, p[2] = G, p[3] = B;
  }
}

inline u16* Words(u8* p) { return reinterpret_cast<u16*>(p); }

// Pixels [from, to) of a line whose chroma of pair k is chroma(k) at 16-bit
// scale; an odd pixel takes the mean of its pair's terms and the next
// pair's, rounding by `round`, unless the pair is the last of its
// interpolation run (every `run` pairs, and the line's last).
template <class Chroma>
void PixelsOf(u16* out, const u16* y, Chroma&& chroma, u32 from, u32 to, u32 width, u32 run, i32 round,
              const StudioMatrix& m, bool bgra, u16 alpha) {
  for (u32 x = from; x < to; ++x) {
    const u32 k = x >> 1;
    i32 cb, cr;
    chroma(k, cb, cr);
    Terms t = TermsOf(cb, cr, m);
    if ((x & 1) != 0 && (k % run) != run - 1 && x + 1 < width) {
      i32 nb, nr;
      chroma(k + 1, nb, nr);
      const Terms n = TermsOf(nb, nr, m);
      t = {(t.r + n.r + round) >> 1, (t.g + n.g + round) >> 1, (t.b + n.b + round) >> 1};
    }
    Put(out + 4 * std::size_t(x), S16(y[x]), t, bgra, alpha);
  }
}

// ---- SSE2: 16 pixels ----

using namespace rgbshort::kernel;

inline __m128i Load(const u16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 16 pixels from 16 luma words and 8 chroma words of each component (the
// 10-bit values, not yet scaled).
void Group(u8* out, const u16* y, __m128i cb10, __m128i cr10, const Vectors& k, u32 order) {
  const __m128i bias = _mm_set1_epi16(static_cast<i16>(0x8000));
  const __m128i cbw = _mm_xor_si128(_mm_slli_epi16(cb10, 6), bias), crw = _mm_xor_si128(_mm_slli_epi16(cr10, 6), bias);
  const __m128i lo = _mm_unpacklo_epi16(cbw, crw), hi = _mm_unpackhi_epi16(cbw, crw);
  const __m128i terms[3][2] = {{_mm_madd_epi16(lo, k.r), _mm_madd_epi16(hi, k.r)},
                               {_mm_madd_epi16(lo, k.g), _mm_madd_epi16(hi, k.g)},
                               {_mm_madd_epi16(lo, k.b), _mm_madd_epi16(hi, k.b)}};
  rgbframestore::GroupPixels px;
  for (int h = 0; h < 2; ++h) {
    __m128i Y[2];
    LumaTimes16384(_mm_slli_epi16(Load(y + 8 * h), 6), Y);
    __m128i t[3][2];
    for (int c = 0; c < 3; ++c) HalfTerms(terms[c], h, t[c]);
    px.r[h] = Component(Y, t[0], false);
    px.g[h] = Component(Y, t[1], true);
    px.b[h] = Component(Y, t[2], false);
  }
  rgbshort::RGBShortStore::StoreGroup<false>(out, px, order);
}

// A line: whole groups in SSE2, the pixels after the last whole group with
// the same arithmetic one by one. Chroma lines a and b (equal for one line)
// are meaned word by word rounding up.
void LineSSE2(u8* out, const u16* y, const u16* cbA, const u16* cbB, const u16* crA, const u16* crB, u32 width,
              const Vectors& k, const StudioMatrix& m, u32 order) {
  const u32 groups = width / 16;
  for (u32 g = 0; g < groups; ++g) {
    const __m128i cb = _mm_avg_epu16(Load(cbA + 8 * g), Load(cbB + 8 * g));
    const __m128i cr = _mm_avg_epu16(Load(crA + 8 * g), Load(crB + 8 * g));
    Group(out + 128 * std::size_t(g), y + 16 * g, cb, cr, k, order);
  }
  auto chroma = [&](u32 j, i32& cb, i32& cr) {
    cb = S16(static_cast<u16>((cbA[j] + cbB[j] + 1) >> 1));
    cr = S16(static_cast<u16>((crA[j] + crB[j] + 1) >> 1));
  };
  PixelsOf(Words(out), y, chroma, 16 * groups, width, width, 8, 0, m, order == fmtcodes::kOrderBGRA, 0xFFFF);
}

}  // namespace

i32 CBaseDCTOutputFormatter_RGB_SHORT_10BitIn::FormatPlanarLines(const u8* yBytes, const u8* cbBytes, const u8* crBytes,
                                                                 u8* dest, u32 firstLine, u32 lineCount,
                                                                 FormatterRowInfo_t* rowInfo) {
  TenBitCall c;
  const i32 rc = PrepareTenBitCall(*this, yBytes, cbBytes, crBytes, dest, lineCount, rowInfo, 8, c);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  const u16* y = reinterpret_cast<const u16*>(yBytes);
  const u16* cb = reinterpret_cast<const u16*>(cbBytes);
  const u16* cr = reinterpret_cast<const u16*>(crBytes);
  const StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  const u32 w = width;
  const std::size_t chromaLine = (w + 1) / 2;
  if (!c.is420) {
    const LinePlacement p = Placement(c.layout, dest, firstLine, lineBytes, height, fieldGap);
    for (u32 j = 0; j < lineCount; ++j) {
      const u16* cbl = cb + j * chromaLine;
      const u16* crl = cr + j * chromaLine;
      // The mean of two samples is exact at 16-bit scale: (a + b) >> 1.
      auto chroma = [&](u32 k, i32& u, i32& v) { u = S16(cbl[k]), v = S16(crl[k]); };
      PixelsOf(Words(p.Line(j)), y + std::size_t(j) * w, chroma, 0, w, w, 8, 0, m, c.bgra, 0);
    }
    return FORMATTER_SUCCESSFUL;
  }
  const std::ptrdiff_t step = std::ptrdiff_t(rowInfo->lineStep != 0 ? rowInfo->lineStep : 1) * lineBytes;
  WalkFieldLines(y, cb, cr, dest, w, chromaLine, step, lineCount & ~1u, *rowInfo,
                 [&](u8* out, const u16* yl, const u16* ca, const u16* cbb, const u16* ra, const u16* rb) {
                   auto chroma = [&](u32 k, i32& u, i32& v) {
                     u = (S16(ca[k]) + S16(cbb[k]) + 1) >> 1;
                     v = (S16(ra[k]) + S16(rb[k]) + 1) >> 1;
                   };
                   PixelsOf(Words(out), yl, chroma, 0, w, w, ~0u, 1, m, c.bgra, 0);
                 });
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTOutputFormatter_RGB_SHORT_10BitIn::FormatPlanarLines(const u8* yBytes, const u8* cbBytes, const u8* crBytes,
                                                                u8* dest, u32 firstLine, u32 lineCount,
                                                                FormatterRowInfo_t* rowInfo) {
  TenBitCall c;
  const i32 rc = PrepareTenBitCall(*this, yBytes, cbBytes, crBytes, dest, lineCount, rowInfo, 8, c);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  // The groups are stored in these two orders only.
  if (colorComponentOrder != fmtcodes::kOrderARGB && colorComponentOrder != fmtcodes::kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  // A pitch below a line's pixels would put lines over each other.
  if (rowBytes != 0 && rowBytes < 8 * u32(width)) return FORMATTER_ERROR_ROWBYTES_TOO_SMALL;
  const u16* y = reinterpret_cast<const u16*>(yBytes);
  const u16* cb = reinterpret_cast<const u16*>(cbBytes);
  const u16* cr = reinterpret_cast<const u16*>(crBytes);
  const StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  const Vectors k = VectorsOf(m);
  const u32 w = width, order = colorComponentOrder;
  const std::size_t chromaLine = (w + 1) / 2;
  if (!c.is420) {
    const LinePlacement p = Placement(c.layout, dest, firstLine, lineBytes, height, fieldGap);
    for (u32 j = 0; j < lineCount; ++j) {
      const u16* cbl = cb + j * chromaLine;
      const u16* crl = cr + j * chromaLine;
      LineSSE2(p.Line(j), y + std::size_t(j) * w, cbl, cbl, crl, crl, w, k, m, order);
    }
    return FORMATTER_SUCCESSFUL;
  }
  const std::ptrdiff_t step = std::ptrdiff_t(rowInfo->lineStep != 0 ? rowInfo->lineStep : 1) * lineBytes;
  WalkFieldLines(y, cb, cr, dest, w, chromaLine, step, lineCount & ~1u, *rowInfo,
                 [&](u8* out, const u16* yl, const u16* ca, const u16* cbb, const u16* ra, const u16* rb) {
                   LineSSE2(out, yl, ca, cbb, ra, rb, w, k, m, order);
                 });
  return FORMATTER_SUCCESSFUL;
}
