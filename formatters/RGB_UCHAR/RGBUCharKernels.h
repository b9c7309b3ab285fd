#pragma once
// SSE2 code the RGB_UCHAR planar-line and macroblock bodies share: the
// studio matrix as madd operands, per-pixel sums of pair terms, and the
// 16-bit-scale kernel (luma and centred chroma at 1/64 of a 10-bit step,
// an odd pixel the mean of both pairs' terms rounding down, pixel 15 its
// own pair's, stored through the frame-store rows' pixel store, pad 255).
#include <emmintrin.h>

#include "formatters/RGB_UCHAR/RGBUCharStore.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"
#include "formatters/core/RGBMatrixSSE2.h"

namespace rgbuchar::kernel {

using Vectors = rgbsse2::MaddMatrix;
inline Vectors VectorsOf(const rgbmatrix::StudioMatrix& m) { return rgbsse2::MaddOperands(m); }

// Per-pixel sums of two pair products for 16 pixels from the 4-lane terms
// of pairs 0-3 and 4-7: an even pixel and pixel 15 twice its own pair's,
// an odd pixel its pair's plus the next pair's.
inline void PixelSums(__m128i lo, __m128i hi, __m128i out[4]) {
  const __m128i nextLo = rgbsse2::NextPairs(lo, hi);
  const __m128i nextHi = _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 2, 1));
  const __m128i evenLo = _mm_add_epi32(lo, lo), evenHi = _mm_add_epi32(hi, hi);
  const __m128i oddLo = _mm_add_epi32(lo, nextLo), oddHi = _mm_add_epi32(hi, nextHi);
  out[0] = _mm_unpacklo_epi32(evenLo, oddLo);
  out[1] = _mm_unpackhi_epi32(evenLo, oddLo);
  out[2] = _mm_unpacklo_epi32(evenHi, oddHi);
  out[3] = _mm_unpackhi_epi32(evenHi, oddHi);
}

// 16 pixels: y16 pixels 0-7 and 8-15 (0..65535), cb and cr the 8 pairs'
// centred chroma (value - 32768, signed).
inline void Group16(u8* out, const __m128i y16[2], __m128i cb, __m128i cr, const Vectors& k, u32 order) {
  const __m128i lo = _mm_unpacklo_epi16(cb, cr), hi = _mm_unpackhi_epi16(cb, cr);
  __m128i tg[4], tb[4], tr[4];
  auto terms = [](__m128i l, __m128i h, __m128i t[4]) {
    PixelSums(l, h, t);
    for (int i = 0; i < 4; ++i) t[i] = _mm_srai_epi32(t[i], 1);
  };
  terms(_mm_madd_epi16(lo, k.g), _mm_madd_epi16(hi, k.g), tg);
  terms(_mm_madd_epi16(lo, k.b), _mm_madd_epi16(hi, k.b), tb);
  terms(_mm_madd_epi16(lo, k.r), _mm_madd_epi16(hi, k.r), tr);
  const __m128i zero = _mm_setzero_si128();
  __m128i y32[4];
  for (int i = 0; i < 4; ++i)
    y32[i] = (i & 1) == 0 ? _mm_unpacklo_epi16(y16[i >> 1], zero) : _mm_unpackhi_epi16(y16[i >> 1], zero);
  using rgbframestore::detail::Component;
  rgbframestore::GroupPixels px;
  px.r[0] = Component<14>(y32[0], y32[1], tr[0], tr[1], false);
  px.r[1] = Component<14>(y32[2], y32[3], tr[2], tr[3], false);
  px.g[0] = Component<14>(y32[0], y32[1], tg[0], tg[1], true);
  px.g[1] = Component<14>(y32[2], y32[3], tg[2], tg[3], true);
  px.b[0] = Component<14>(y32[0], y32[1], tb[0], tb[1], false);
  px.b[1] = Component<14>(y32[2], y32[3], tb[2], tb[3], false);
  RGBUCharStore::StoreGroup<false>(out, px, order);
}

}  // namespace rgbuchar::kernel
