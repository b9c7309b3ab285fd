#pragma once
// Sixteen four-word RGB_USHORT pixels from luma and centred chroma on the
// 16-bit scale through a Q14 studio matrix, shared by the planar-line and
// macroblock writers of both families.
//
// Pixels16<Quantiser>(out, y0, y1, cb, cr, next, k, bgra): y0, y1 hold Y16
// of pixels 0-7 and 8-15 (u16 lanes); cb, cr the eight pairs' 256 (C - 128)
// or 4 (C - 8192) (i16 lanes); next the (Cb', Cr') word pair after pair 7
// in its low 32 bits, the partner of pixel 15 (pair 7 itself where the
// pixel keeps its own chroma). An odd pixel takes the mean of its pair's
// and the next pair's products rounded down; X = clamp(Y16 +
// ((16384 Y16 +- t + 8192) >> 14)) to 0..65535 and the word is
// Quantiser::Words(X); 16 pixels, ordinary unaligned stores.
#include <emmintrin.h>

#include "formatters/RGB_USHORT_10_6/RGBUShortStore.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"
#include "formatters/core/RGBMatrixSSE2.h"

namespace rgbushort::kernel {

using Vectors = rgbsse2::MaddMatrix;  // over (Cb', Cr') pairs
inline Vectors VectorsOf(const rgbmatrix::StudioMatrix& m) { return rgbsse2::MaddOperands(m); }

// The word pair of pair 7 of (cb, cr): pixel 15 keeping its own chroma.
inline __m128i OwnLastPair(__m128i cb, __m128i cr) { return _mm_shuffle_epi32(_mm_unpackhi_epi16(cb, cr), 0xFF); }

template <class Quantiser>
void Pixels16(u8* out, __m128i y0, __m128i y1, __m128i cb, __m128i cr, __m128i next, const Vectors& v, bool bgra) {
  const __m128i lo = _mm_unpacklo_epi16(cb, cr), hi = _mm_unpackhi_epi16(cb, cr);
  __m128i pg[4], pb[4], pr[4];
  rgbsse2::PixelTerms<false>(_mm_madd_epi16(lo, v.g), _mm_madd_epi16(hi, v.g), _mm_madd_epi16(next, v.g), pg);
  rgbsse2::PixelTerms<false>(_mm_madd_epi16(lo, v.b), _mm_madd_epi16(hi, v.b), _mm_madd_epi16(next, v.b), pb);
  rgbsse2::PixelTerms<false>(_mm_madd_epi16(lo, v.r), _mm_madd_epi16(hi, v.r), _mm_madd_epi16(next, v.r), pr);
  const __m128i zero = _mm_setzero_si128();
  const __m128i y32[4] = {_mm_unpacklo_epi16(y0, zero), _mm_unpackhi_epi16(y0, zero), _mm_unpacklo_epi16(y1, zero),
                          _mm_unpackhi_epi16(y1, zero)};
  using rgbframestore::detail::Component;
  rgbframestore::GroupPixels px;
  px.r[0] = Component<14>(y32[0], y32[1], pr[0], pr[1], false);
  px.r[1] = Component<14>(y32[2], y32[3], pr[2], pr[3], false);
  px.g[0] = Component<14>(y32[0], y32[1], pg[0], pg[1], true);
  px.g[1] = Component<14>(y32[2], y32[3], pg[2], pg[3], true);
  px.b[0] = Component<14>(y32[0], y32[1], pb[0], pb[1], false);
  px.b[1] = Component<14>(y32[2], y32[3], pb[2], pb[3], false);
  FourWordStore<Quantiser>::template StoreGroup<false>(out, px, bgra ? fmtcodes::kOrderBGRA : fmtcodes::kOrderARGB);
}

}  // namespace rgbushort::kernel
