#pragma once
// SSE2 code the RGB_SHORT planar-line and macroblock bodies share: the
// studio matrix as madd operands, the per-pixel terms of 8 pixels (an odd
// pixel the mean of its pair's term and the next pair's, rounding down,
// pixel 15 its own pair's) and one clamped 16-bit component of 8 pixels.
#include <emmintrin.h>

#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBMatrixSSE2.h"

namespace rgbshort::kernel {

using Vectors = rgbsse2::MaddMatrix;
inline Vectors VectorsOf(const rgbmatrix::StudioMatrix& m) { return rgbsse2::MaddOperands(m); }

// Terms of pixels 0-7 from pairs 0-3 (t) with pair 4 in lane 0 of next, or
// of pixels 8-15 from pairs 4-7 with next = pair 7 broadcast.
inline void PixelTerms(__m128i t, __m128i next, __m128i out[2]) {
  const __m128i odd = rgbsse2::PairMean<false>(t, next);
  out[0] = _mm_unpacklo_epi32(t, odd);
  out[1] = _mm_unpackhi_epi32(t, odd);
}

// The 4-lane terms of both halves: pixels 0-7 (h 0) or 8-15 (h 1).
inline void HalfTerms(const __m128i terms[2], int h, __m128i out[2]) {
  PixelTerms(terms[h], h == 0 ? terms[1] : _mm_shuffle_epi32(terms[1], 0xFF), out);
}

// (Y + term + 8192) >> 14 or (Y - term + 8192) >> 14 for 8 pixels, Y the
// luma at 16-bit scale times 16384, clamped to 0 ... 65535.
inline __m128i Component(const __m128i Y[2], const __m128i t[2], bool subtract) {
  const __m128i round = _mm_set1_epi32(8192), bias = _mm_set1_epi32(32768);
  __m128i v[2];
  for (int i = 0; i < 2; ++i) {
    const __m128i s = subtract ? _mm_sub_epi32(Y[i], t[i]) : _mm_add_epi32(Y[i], t[i]);
    v[i] = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(s, round), 14), bias);
  }
  return _mm_xor_si128(_mm_packs_epi32(v[0], v[1]), _mm_set1_epi16(static_cast<i16>(0x8000)));
}

// Luma words at 16-bit scale to their 16384 multiples, pixels 0-3 and 4-7.
inline void LumaTimes16384(__m128i y16, __m128i Y[2]) {
  const __m128i zero = _mm_setzero_si128();
  Y[0] = _mm_slli_epi32(_mm_unpacklo_epi16(y16, zero), 14);
  Y[1] = _mm_slli_epi32(_mm_unpackhi_epi16(y16, zero), 14);
}

}  // namespace rgbshort::kernel
