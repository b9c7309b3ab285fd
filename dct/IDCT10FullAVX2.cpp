// The 10-bit full-resolution inverse DCT on 256-bit registers, for
// processors with AVX2: the SSE2 class's arithmetic lane for lane, with the
// two halves it transforms one after the other side by side in one
// register, so each pass costs half the instructions. In the block buffer,
// pairs of blocks whose values keep every step within 16 bits take the same
// arithmetic in 16-bit lanes, two blocks a register. Results equal the SSE2
// class's for every input. Configurations other than natural-order input in
// input mode 0 go to the SSE2 class.
#include <immintrin.h>

#include "dct/IDCTClasses.h"
#include "dct/IDCTKernels.h"

using namespace idct;

#include "platform/Avx2Begin.h"

#include "dct/IDCTPairsAVX2.h"

namespace {

struct MulK {
  __m256i c32, r;
};
inline MulK MK(int c, int r) { return {_mm256_set1_epi32(c), _mm256_set1_epi32(r)}; }

// (x c + r) >> S in 32 bits. Narrow: every lane of x is a 16-bit value, so
// one multiply-add gives the same product (c < 32768).
template <int S, bool Narrow>
inline __m256i M(__m256i x, const MulK& k) {
  const __m256i product = Narrow ? _mm256_madd_epi16(x, k.c32) : _mm256_mullo_epi32(x, k.c32);
  return _mm256_srai_epi32(_mm256_add_epi32(product, k.r), S);
}

// The bounds below which the SSE2 class takes its narrow multiplies; the
// same tests choose the same arithmetic here.
constexpr i16 kNarrowValue = 3756;
constexpr i16 kNarrowCoefficient = 234;

// Whether every 16-bit lane of the four registers lies in -bound..bound.
inline bool AllWithin(const __m256i* v, __m256i bound) {
  const __m256i hi = _mm256_max_epi16(_mm256_max_epi16(v[0], v[1]), _mm256_max_epi16(v[2], v[3]));
  const __m256i lo = _mm256_min_epi16(_mm256_min_epi16(v[0], v[1]), _mm256_min_epi16(v[2], v[3]));
  const __m256i out = _mm256_or_si256(_mm256_cmpgt_epi16(hi, bound),
                                      _mm256_cmpgt_epi16(_mm256_sub_epi16(_mm256_setzero_si256(), bound), lo));
  return _mm256_movemask_epi8(out) == 0;
}

// Built by an explicit constructor: an implicit one would not be compiled
// for AVX2.
struct Consts10 {
  MulK m1, m2, m3, m4, m5, m7, m6, m2h, m4h, m5h;
  __m256i m1pair;
  Consts10()
      : m1(MK(kCos4Q15, RoundingFor(15))),
        m2(MK(kSqrt2Cos6Q15, RoundingFor(15))),
        m3(MK(kSqrt2Cos2Q14, RoundingFor(14))),
        m4(MK(kHalfSecant1Q15, RoundingFor(15))),
        m5(MK(kHalfSecant3Q15, RoundingFor(15))),
        m7(MK(kHalfSecant5Q15, RoundingFor(15))),
        m6(MK(kHalfSecant7Q13, RoundingFor(13))),
        m2h(MK(kSqrt2Cos6Q15, RoundingFor(14))),
        m4h(MK(kHalfSecant1Q15, RoundingFor(14))),
        m5h(MK(kHalfSecant3Q15, RoundingFor(14))),
        m1pair(_mm256_set1_epi16(static_cast<i16>(kCos4Q15))) {}
};

template <bool Halved, bool Narrow>
__attribute__((always_inline)) inline void T32Back(__m256i* X, __m256i x1, __m256i x2, __m256i x31, __m256i a,
                                                   __m256i b, __m256i c, __m256i p, __m256i q, const Consts10& k) {
  auto m2 = [&](__m256i v) { return Halved ? M<14, Narrow>(_mm256_srai_epi32(v, 1), k.m2h) : M<15, Narrow>(v, k.m2); };
  auto m4 = [&](__m256i v) { return Halved ? M<14, Narrow>(_mm256_srai_epi32(v, 1), k.m4h) : M<15, Narrow>(v, k.m4); };
  auto m5 = [&](__m256i v) { return Halved ? M<14, Narrow>(_mm256_srai_epi32(v, 1), k.m5h) : M<15, Narrow>(v, k.m5); };
  const __m256i r = m2(_mm256_add_epi32(x2, b));
  const __m256i s = M<14, Narrow>(_mm256_sub_epi32(x2, b), k.m3);
  const __m256i E0 = _mm256_add_epi32(p, r), E3 = _mm256_sub_epi32(p, r);
  const __m256i E1 = _mm256_add_epi32(q, s), E2 = _mm256_sub_epi32(q, s);
  const __m256i P = _mm256_add_epi32(x1, a), Q = _mm256_sub_epi32(x1, a);
  const __m256i R = m2(_mm256_add_epi32(x31, c));
  const __m256i S = M<14, Narrow>(_mm256_sub_epi32(x31, c), k.m3);
  const __m256i w4 = m4(_mm256_add_epi32(P, R));
  const __m256i w5 = m5(_mm256_add_epi32(Q, S));
  const __m256i w7 = M<15, Narrow>(_mm256_sub_epi32(Q, S), k.m7);
  const __m256i w6 = M<13, Narrow>(_mm256_sub_epi32(P, R), k.m6);
  X[0] = _mm256_add_epi32(E0, w4);
  X[7] = _mm256_sub_epi32(E0, w4);
  X[1] = _mm256_add_epi32(E1, w5);
  X[6] = _mm256_sub_epi32(E1, w5);
  X[2] = _mm256_add_epi32(E2, w7);
  X[5] = _mm256_sub_epi32(E2, w7);
  X[3] = _mm256_add_epi32(E3, w6);
  X[4] = _mm256_sub_epi32(E3, w6);
}

template <bool Narrow>
__attribute__((always_inline)) inline void T32(__m256i* X, const Consts10& k) {
  const __m256i x31 = _mm256_add_epi32(X[3], X[1]);
  const __m256i a = M<15, Narrow>(_mm256_add_epi32(X[5], X[3]), k.m1);
  const __m256i b = M<15, Narrow>(_mm256_add_epi32(X[6], X[2]), k.m1);
  const __m256i c = M<15, Narrow>(_mm256_add_epi32(_mm256_add_epi32(X[7], X[5]), x31), k.m1);
  const __m256i p = _mm256_add_epi32(X[0], X[4]), q = _mm256_sub_epi32(X[0], X[4]);
  T32Back<false, Narrow>(X, X[1], X[2], x31, a, b, c, p, q, k);
}

// The second pass from 16-bit inputs: R[j] holds inputs 2j (low half of
// each lane) and 2j + 1 (high half), positions 0..3 in the first lane and
// 4..7 in the second, so one in-lane unpack pairs the inputs of all eight
// positions.
template <bool Narrow>
__attribute__((always_inline)) inline void T16(const __m256i* R, __m256i* X, const Consts10& k) {
  const __m256i plus = _mm256_set1_epi32(0x00010001), minus = _mm256_set1_epi32(static_cast<i32>(0xFFFF0001)),
                second = _mm256_set1_epi32(0x00010000);
  const __m256i u04 = _mm256_unpacklo_epi16(R[0], R[2]), u53 = _mm256_unpackhi_epi16(R[2], R[1]);
  const __m256i u62 = _mm256_unpacklo_epi16(R[3], R[1]), u71 = _mm256_unpackhi_epi16(R[3], R[0]);
  const __m256i p = _mm256_madd_epi16(u04, plus), q = _mm256_madd_epi16(u04, minus);
  const __m256i x1 = _mm256_madd_epi16(u71, second), x2 = _mm256_madd_epi16(u62, second);
  const __m256i x31 = _mm256_add_epi32(_mm256_madd_epi16(u53, second), x1);
  const __m256i p53 = _mm256_madd_epi16(u53, k.m1pair);
  const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(p53, k.m1.r), 15);
  const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(u62, k.m1pair), k.m1.r), 15);
  const __m256i p7531 = _mm256_add_epi32(_mm256_madd_epi16(u71, k.m1pair), p53);
  const __m256i c = _mm256_srai_epi32(_mm256_add_epi32(p7531, k.m1.r), 15);
  T32Back<true, Narrow>(X, x1, x2, x31, a, b, c, p, q, k);
}

inline void Transpose4x32(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpackhi_epi32(a, b);
  const __m256i t2 = _mm256_unpacklo_epi32(c, d), t3 = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(t0, t2);
  b = _mm256_unpackhi_epi64(t0, t2);
  c = _mm256_unpacklo_epi64(t1, t3);
  d = _mm256_unpackhi_epi64(t1, t3);
}

// The second pass's inputs from P[j], the packed first-pass results of
// positions 2j and 2j + 1: Sel 0x20 gathers frequencies 0..3 into R[0]
// (0 and 1) and R[1] (2 and 3), 0x31 frequencies 4..7.
template <int Sel>
__attribute__((always_inline)) inline void Gather(const __m256i* P, __m256i* R) {
  const __m256i q0 = _mm256_permute2x128_si256(P[0], P[2], Sel), q2 = _mm256_permute2x128_si256(P[1], P[3], Sel);
  const __m256i lo = _mm256_unpacklo_epi16(q0, q2), hi = _mm256_unpackhi_epi16(q0, q2);
  R[0] = _mm256_unpacklo_epi16(lo, hi);
  R[1] = _mm256_unpackhi_epi16(lo, hi);
}

// Prescale pairs (K, 1024) for rows v and v + 4 side by side: entry 2v the
// horizontal frequencies 0..3, entry 2v + 1 the frequencies 4..7.
struct alignas(32) KPairs {
  i16 v[128];
  constexpr KPairs() : v() {
    for (int row = 0; row < 4; ++row)
      for (int half = 0; half < 2; ++half)
        for (int lane = 0; lane < 2; ++lane)
          for (int j = 0; j < 4; ++j) {
            const int u = 4 * half + j, vv = row + 4 * lane, at = 32 * row + 16 * half + 8 * lane + 2 * j;
            v[at] = ByWeightClass(u, vv, 16384, 23168, 32767);
            v[at + 1] = 1024;
          }
  }
};
constexpr KPairs kK10;

// The 16-bit flow of two blocks at once, as the 8-bit class runs its own,
// where every sum and product of both passes stays within 16 bits (at most
// 32699): for inputs of either pass within kPairValue, as every linear form
// of a pass takes at its extremes (each input at -bound, 0 or bound), and
// coefficients within kPairCoefficient prescale to at most 5568. The results
// are then the 32-bit flow's; other blocks take that flow.
constexpr i16 kPairCoefficient = 348;
constexpr i16 kPairValue = 5571;

// (K, 1024) pairs of coefficient row v in both lanes: entry 2v the columns
// 0..3, 2v + 1 the columns 4..7.
struct alignas(32) KRowPairs {
  i16 v[256];
  constexpr KRowPairs() : v() {
    for (int row = 0; row < 8; ++row)
      for (int half = 0; half < 2; ++half)
        for (int lane = 0; lane < 2; ++lane)
          for (int j = 0; j < 4; ++j) {
            const int at = 32 * row + 16 * half + 8 * lane + 2 * j;
            v[at] = ByWeightClass(4 * half + j, row, 16384, 23168, 32767);
            v[at + 1] = 1024;
          }
  }
};
constexpr KRowPairs kRowK10;

// Whether every 16-bit lane of the eight registers lies in -bound..bound.
inline bool AllWithin8(const __m256i* v, i16 bound) {
  __m256i hi = v[0], lo = v[0];
  for (int r = 1; r < 8; ++r) {
    hi = _mm256_max_epi16(hi, v[r]);
    lo = _mm256_min_epi16(lo, v[r]);
  }
  const __m256i out = _mm256_or_si256(_mm256_cmpgt_epi16(hi, _mm256_set1_epi16(bound)),
                                      _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<i16>(-bound)), lo));
  return _mm256_movemask_epi8(out) == 0;
}

// Both passes of blocks a (low lanes) and b (high lanes) in 16 bits, X[y]
// output row y before the final rounding; false, with X undefined, where a
// block leaves the bounds.
inline bool PairPasses(const i16* a, const i16* b, __m256i* X, const idct_avx2::Consts16x2& k) {
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) X[r] = idct_avx2::LoadPair(a + 8 * r, b + 8 * r);
  if (!AllWithin8(X, kPairCoefficient)) return false;
  const __m256i* kp = reinterpret_cast<const __m256i*>(kRowK10.v);
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(X[r], k.one), kp[2 * r]), 11);
    const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(X[r], k.one), kp[2 * r + 1]), 11);
    X[r] = _mm256_packs_epi32(lo, hi);
  }
  idct_avx2::Transpose8x16x2(X);
  idct_avx2::T16x2<false>(X, k);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) X[j] = _mm256_srai_epi16(_mm256_add_epi16(X[j], k.one), 1);
  if (!AllWithin8(X, kPairValue)) return false;
  idct_avx2::Transpose8x16x2(X);
  idct_avx2::T16x2<true>(X, k);
  return true;
}

// One block through the 32-bit flow: out[y] its output row y.
__attribute__((always_inline)) inline void SingleBlock(const i16* src, const Consts10& k, bool residual, bool planes,
                                                       __m128i* out) {
  const __m256i one16 = _mm256_set1_epi16(1), one32 = _mm256_set1_epi32(1);
  const __m256i rndBig = _mm256_set1_epi32(residual ? 16 : 16400), rndSmall = _mm256_set1_epi32(residual ? 15 : 16399);
  const __m128i zero = _mm_setzero_si128(), max1023 = _mm_set1_epi16(1023);
  const __m256i narrowCoefficient = _mm256_set1_epi16(kNarrowCoefficient),
                narrowValue = _mm256_set1_epi16(kNarrowValue);
  const __m256i* kp = reinterpret_cast<const __m256i*>(kK10.v);

  // rows[v]: coefficient rows v and v + 4 side by side.
  __m256i rows[4], X[8];
#pragma GCC unroll 4
  for (int v = 0; v < 4; ++v)
    rows[v] =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * v))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * v + 32)), 1);
  const bool narrow = AllWithin(rows, narrowCoefficient);
  // Prescale: (c K + 1024) >> 11 in 32 bits; X[v] frequencies 0..3 of rows
  // v and v + 4, X[v + 4] frequencies 4..7.
#pragma GCC unroll 4
  for (int v = 0; v < 4; ++v) {
    X[v] = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(rows[v], one16), kp[2 * v]), 11);
    X[v + 4] = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(rows[v], one16), kp[2 * v + 1]), 11);
  }
  // Registers by horizontal frequency, lanes by vertical frequency (0..3
  // in the first lane, 4..7 in the second).
  Transpose4x32(X[0], X[1], X[2], X[3]);
  Transpose4x32(X[4], X[5], X[6], X[7]);
  if (narrow)
    T32<true>(X, k);
  else
    T32<false>(X, k);
  // Between the passes: halved, saturated to 16 bits and transposed, so
  // that registers go by vertical frequency and lanes by position.
  __m256i P[4], R[4];
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j)  // P[j]: positions 2j and 2j + 1, lanes by frequency
    P[j] = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(X[2 * j], one32), 1),
                              _mm256_srai_epi32(_mm256_add_epi32(X[2 * j + 1], one32), 1));
  const bool narrowSecond = AllWithin(P, narrowValue);
  Gather<0x20>(P, R);      // frequencies 0..3
  Gather<0x31>(P, R + 2);  // frequencies 4..7
  if (narrowSecond)
    T16<true>(R, X, k);
  else
    T16<false>(R, X, k);
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(X[y], (y == 1 || y == 4) ? rndBig : rndSmall), 5);
    __m128i s = _mm_packs_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    if (!residual) {
      s = _mm_min_epi16(_mm_max_epi16(s, zero), max1023);
      if (!planes) s = _mm_slli_epi16(s, 4);
    }
    out[y] = s;
  }
}

}  // namespace

i32 COptIDCT_10Bit_FullRes_AVX2::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                  const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  if (inputMode == 1 || !naturalOrderInput)
    return COptIDCT_10Bit_FullRes_IEEE::InverseTransform(coefficients, destination, blockCount, blockFlags, layout);
  PlaneGeometry g;  // filled in plane placement only
  i32 rc;
  if (!BeginFullRes(*this, PlaneVariant::k10BitSse2, coefficients, destination, blockCount, blockFlags, layout, g, rc))
    return rc;
  const bool planes = blockOutputMode == 1;

  static const Consts10 k;  // built once, not per call
  const bool residual = residualOutput == 1;
  const u32 period = blocksPerMacroblock ? blocksPerMacroblock : 8;
  // One block through the 32-bit flow.
  auto single = [&](u32 i, u8 flag) {
    __m128i out[8];
    SingleBlock(coefficients + 64 * i, k, residual, planes, out);
    if (!StoreBlock(planes, g, flag, i, destination,
                    [&](u8* at, int y) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), out[y]); }))
      rc = -2;
  };

  if (planes) {
    FlaggedBlocks blocks(blockCount, blockFlags, period);
    u32 i;
    for (u8 flag; blocks.Next(i, flag);) single(i, flag);
    return rc;
  }
  // In the block buffer, where no two blocks share a place, blocks go in
  // pairs of two with a nonzero flag byte through the 16-bit flow where it
  // holds them; a last one alone, which would fill both lanes, costs less
  // in the 32-bit flow.
  static const idct_avx2::Consts16x2 k16;
  const __m256i rnd16 = _mm256_set1_epi16(16), rnd15 = _mm256_set1_epi16(15);
  const __m256i zero16 = _mm256_setzero_si256(), mid16 = _mm256_set1_epi16(512), max16 = _mm256_set1_epi16(1023);
  FlaggedBlocks blocks(blockCount, blockFlags, period);
  for (;;) {
    u32 first, second;
    u8 firstFlag, secondFlag;
    if (!blocks.Next(first, firstFlag)) break;
    if (!blocks.Next(second, secondFlag)) {
      single(first, firstFlag);
      break;
    }
    __m256i X[8];
    if (!PairPasses(coefficients + 64 * first, coefficients + 64 * second, X, k16)) {
      single(first, firstFlag);
      single(second, secondFlag);
      continue;
    }
    // The final rounding; 16400 = 16 + 512 x 32 of the samples' rounding
    // added after the shift keeps the sum within 16 bits.
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
      __m256i t = _mm256_srai_epi16(_mm256_add_epi16(X[y], (y == 1 || y == 4) ? rnd16 : rnd15), 5);
      if (!residual)
        t = _mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(t, mid16), zero16), max16), 4);
      X[y] = t;
    }
    u8* d = static_cast<u8*>(destination);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 128 * static_cast<std::size_t>(first) + 16 * y),
                       _mm256_castsi256_si128(X[y]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 128 * static_cast<std::size_t>(second) + 16 * y),
                       _mm256_extracti128_si256(X[y], 1));
    }
  }
  return rc;
}

#include "platform/Avx2End.h"
