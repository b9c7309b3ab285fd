#pragma once
// The 8-point pass of the full-resolution transforms in 16-bit lanes on two
// blocks at once, one in each 128-bit lane: every step works within a lane,
// so each lane computes what the one-block flow computes for its block.
// Included only where AVX2 code is compiled (after the target pragma).
#include <immintrin.h>

#include "dct/IDCTKernels.h"

namespace idct_avx2 {

// Built by an explicit constructor: an implicit one would not be compiled
// for AVX2.
struct Consts16x2 {
  __m256i m1, m2, m4, m5, m7;  // (x c + 16384) >> 15
  __m256i m3, m6;              // (c, rounding) pairs of Q14 and Q13
  __m256i m2h, m4h, m5h;       // (c, rounding) pairs of the halved Q14 forms
  __m256i one;
  Consts16x2()
      : m1(_mm256_set1_epi16(static_cast<i16>(idct::kCos4Q15))),
        m2(_mm256_set1_epi16(static_cast<i16>(idct::kSqrt2Cos6Q15))),
        m4(_mm256_set1_epi16(static_cast<i16>(idct::kHalfSecant1Q15))),
        m5(_mm256_set1_epi16(static_cast<i16>(idct::kHalfSecant3Q15))),
        m7(_mm256_set1_epi16(static_cast<i16>(idct::kHalfSecant5Q15))),
        m3(Pair(idct::kSqrt2Cos2Q14, 14)),
        m6(Pair(idct::kHalfSecant7Q13, 13)),
        m2h(Pair(idct::kSqrt2Cos6Q15, 14)),
        m4h(Pair(idct::kHalfSecant1Q15, 14)),
        m5h(Pair(idct::kHalfSecant3Q15, 14)),
        one(_mm256_set1_epi16(1)) {}

 private:
  static __m256i Pair(i32 c, int shift) {
    return _mm256_set1_epi32(
        static_cast<i32>((static_cast<u32>(idct::RoundingFor(shift)) << 16) | static_cast<u32>(c)));
  }
};

// sat16((x c + r) >> S) for the (c, r) pairs of cr.
template <int S>
__attribute__((always_inline)) inline __m256i MulR2(__m256i x, __m256i cr, __m256i one) {
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(x, one), cr);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(x, one), cr);
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, S), _mm256_srai_epi32(hi, S));
}

// One pass over the eight registers, 16-bit wrapping sums; each
// (x c + 16384) >> 15 is one rounding high multiply, which gives exactly that
// value for 0 <= c < 32768. Halved: the three Q15 multiplies of the second
// stage take (x >> 1) in Q14, as the 10-bit flow's second pass does.
__attribute__((always_inline)) inline __m256i RoundingHigh(__m256i x, __m256i c) { return _mm256_mulhrs_epi16(x, c); }

template <bool Halved>
__attribute__((always_inline)) inline __m256i MaybeHalved(__m256i x, __m256i c, __m256i pair, __m256i one) {
  return Halved ? MulR2<14>(_mm256_srai_epi16(x, 1), pair, one) : RoundingHigh(x, c);
}

template <bool Halved>
__attribute__((always_inline)) inline void T16x2(__m256i* X, const Consts16x2& k) {
  const auto m = RoundingHigh;
  const __m256i x31 = _mm256_add_epi16(X[3], X[1]);
  const __m256i a = m(_mm256_add_epi16(X[5], X[3]), k.m1);
  const __m256i b = m(_mm256_add_epi16(X[6], X[2]), k.m1);
  const __m256i c = m(_mm256_add_epi16(_mm256_add_epi16(X[7], X[5]), x31), k.m1);
  const __m256i p = _mm256_add_epi16(X[0], X[4]), q = _mm256_sub_epi16(X[0], X[4]);
  const __m256i r = MaybeHalved<Halved>(_mm256_add_epi16(X[2], b), k.m2, k.m2h, k.one);
  const __m256i s = MulR2<14>(_mm256_sub_epi16(X[2], b), k.m3, k.one);
  const __m256i E0 = _mm256_add_epi16(p, r), E3 = _mm256_sub_epi16(p, r);
  const __m256i E1 = _mm256_add_epi16(q, s), E2 = _mm256_sub_epi16(q, s);
  const __m256i P = _mm256_add_epi16(X[1], a), Q = _mm256_sub_epi16(X[1], a);
  const __m256i R = MaybeHalved<Halved>(_mm256_add_epi16(x31, c), k.m2, k.m2h, k.one);
  const __m256i S = MulR2<14>(_mm256_sub_epi16(x31, c), k.m3, k.one);
  const __m256i m4 = MaybeHalved<Halved>(_mm256_add_epi16(P, R), k.m4, k.m4h, k.one);
  const __m256i m5 = MaybeHalved<Halved>(_mm256_add_epi16(Q, S), k.m5, k.m5h, k.one);
  const __m256i m7 = m(_mm256_sub_epi16(Q, S), k.m7);
  const __m256i m6 = MulR2<13>(_mm256_sub_epi16(P, R), k.m6, k.one);
  X[0] = _mm256_add_epi16(E0, m4);
  X[7] = _mm256_sub_epi16(E0, m4);
  X[1] = _mm256_add_epi16(E1, m5);
  X[6] = _mm256_sub_epi16(E1, m5);
  X[2] = _mm256_add_epi16(E2, m7);
  X[5] = _mm256_sub_epi16(E2, m7);
  X[3] = _mm256_add_epi16(E3, m6);
  X[4] = _mm256_sub_epi16(E3, m6);
}

// An 8x8 transpose of 16-bit lanes in each 128-bit lane.
__attribute__((always_inline)) inline void Transpose8x16x2(__m256i* r) {
  const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  r[0] = _mm256_unpacklo_epi64(b0, b4);
  r[1] = _mm256_unpackhi_epi64(b0, b4);
  r[2] = _mm256_unpacklo_epi64(b1, b5);
  r[3] = _mm256_unpackhi_epi64(b1, b5);
  r[4] = _mm256_unpacklo_epi64(b2, b6);
  r[5] = _mm256_unpackhi_epi64(b2, b6);
  r[6] = _mm256_unpacklo_epi64(b3, b7);
  r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Two 128-bit rows, at a (low lane) and b (high lane).
__attribute__((always_inline)) inline __m256i LoadPair(const i16* a, const i16* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

}  // namespace idct_avx2
