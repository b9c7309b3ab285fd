#pragma once
// SSE2 code every RGB family's kernels share: a colour matrix as madd
// operands over interleaved (Cb, Cr) word pairs, and the terms of an odd
// pixel as the mean of its pair's term and the next pair's.
#include <emmintrin.h>

#include "platform/Types.h"

namespace rgbsse2 {

struct MaddMatrix {
  __m128i g, b, r;  // madd operands over (Cb, Cr) word pairs
};

// Any matrix with kGb, kGr, kB, kR members (studio Q14 or the Q13 table).
template <class Matrix>
inline MaddMatrix MaddOperands(const Matrix& m) {
  auto pairOf = [](i32 lo, i32 hi) {
    return _mm_set1_epi32(static_cast<i32>((static_cast<u32>(hi) << 16) | (static_cast<u32>(lo) & 0xFFFF)));
  };
  return {pairOf(m.kGb, m.kGr), pairOf(m.kB, 0), pairOf(0, m.kR)};
}

// Each lane's following pair: lanes 1-3 of t, then lane 0 of next.
inline __m128i NextPairs(__m128i t, __m128i next) {
  return _mm_or_si128(_mm_srli_si128(t, 4), _mm_slli_si128(next, 12));
}

// Mean of each pair's term with the next, rounding to nearest (Round) or down.
template <bool Round>
inline __m128i PairMean(__m128i t, __m128i next) {
  __m128i s = _mm_add_epi32(t, NextPairs(t, next));
  if constexpr (Round) s = _mm_add_epi32(s, _mm_set1_epi32(1));
  return _mm_srai_epi32(s, 1);
}

// Pixel-ordered terms of 16 pixels (0-3, 4-7, 8-11, 12-15) from pairs 0-3
// (lo), 4-7 (hi) and the pair after them in lane 0 of next.
template <bool Round>
inline void PixelTerms(__m128i lo, __m128i hi, __m128i next, __m128i out[4]) {
  const __m128i oddLo = PairMean<Round>(lo, hi), oddHi = PairMean<Round>(hi, next);
  out[0] = _mm_unpacklo_epi32(lo, oddLo);
  out[1] = _mm_unpackhi_epi32(lo, oddLo);
  out[2] = _mm_unpacklo_epi32(hi, oddHi);
  out[3] = _mm_unpackhi_epi32(hi, oddHi);
}

}  // namespace rgbsse2
