// Full-resolution inverse DCT with 10-bit sample or residual output: 32-bit
// arithmetic, 16-bit values between the passes. The SSE2 class defines the
// results; the plain class equals it for coefficients in -1024..1023 whose
// first-pass values fit in 16 bits.
#include <emmintrin.h>

#include <cstring>

#include "dct/IDCTClasses.h"
#include "dct/IDCTKernels.h"

using namespace idct;

namespace {

// ---------------------------------------------------------------- scalar helpers (wrap mod 2^32)

inline i32 Add(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 Sub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline i32 M32(i32 x, i32 c, i32 r, int s) {
  return static_cast<i32>(static_cast<u32>(x) * static_cast<u32>(c) + static_cast<u32>(r)) >> s;
}

// One 8-point pass in 32 bits; halved selects M2h, M4h, M5h (second pass).
void TPlain32(i32* X, bool halved) {
  auto m2 = [&](i32 v) {
    return halved ? M32(v >> 1, kSqrt2Cos6Q15, RoundingFor(14), 14) : M32(v, kSqrt2Cos6Q15, RoundingFor(15), 15);
  };
  auto m4 = [&](i32 v) {
    return halved ? M32(v >> 1, kHalfSecant1Q15, RoundingFor(14), 14) : M32(v, kHalfSecant1Q15, RoundingFor(15), 15);
  };
  auto m5 = [&](i32 v) {
    return halved ? M32(v >> 1, kHalfSecant3Q15, RoundingFor(14), 14) : M32(v, kHalfSecant3Q15, RoundingFor(15), 15);
  };
  const i32 x31 = Add(X[3], X[1]);
  const i32 a = M32(Add(X[5], X[3]), kCos4Q15, RoundingFor(15), 15);
  const i32 b = M32(Add(X[6], X[2]), kCos4Q15, RoundingFor(15), 15);
  const i32 c = M32(Add(Add(X[7], X[5]), x31), kCos4Q15, RoundingFor(15), 15);
  const i32 p = Add(X[0], X[4]), q = Sub(X[0], X[4]);
  const i32 r = m2(Add(X[2], b));
  const i32 s = M32(Sub(X[2], b), kSqrt2Cos2Q14, RoundingFor(14), 14);
  const i32 E0 = Add(p, r), E3 = Sub(p, r), E1 = Add(q, s), E2 = Sub(q, s);
  const i32 P = Add(X[1], a), Q = Sub(X[1], a);
  const i32 R = m2(Add(x31, c));
  const i32 S = M32(Sub(x31, c), kSqrt2Cos2Q14, RoundingFor(14), 14);
  const i32 w4 = m4(Add(P, R));
  const i32 w5 = m5(Add(Q, S));
  const i32 w7 = M32(Sub(Q, S), kHalfSecant5Q15, RoundingFor(15), 15);
  const i32 w6 = M32(Sub(P, R), kHalfSecant7Q13, RoundingFor(13), 13);
  X[0] = Add(E0, w4);
  X[7] = Sub(E0, w4);
  X[1] = Add(E1, w5);
  X[6] = Sub(E1, w5);
  X[2] = Add(E2, w7);
  X[5] = Sub(E2, w7);
  X[3] = Add(E3, w6);
  X[4] = Sub(E3, w6);
}

// Rows 1 and 4 take the larger rounding constant.
inline bool BigRound(int y) { return y == 1 || y == 4; }

// ---------------------------------------------------------------- SSE2

// Low 32 bits of x * c for 32-bit lanes x and 0 <= c < 65536.
inline __m128i Mul32(__m128i x, __m128i c16) {
  return _mm_add_epi32(_mm_mullo_epi16(x, c16), _mm_slli_epi32(_mm_mulhi_epu16(x, c16), 16));
}

// c in both halves of each lane (c16) and in the low half only (c32).
struct MulK {
  __m128i c16, c32, r;
};
inline MulK MK(int c, int r) { return {_mm_set1_epi16(static_cast<i16>(c)), _mm_set1_epi32(c), _mm_set1_epi32(r)}; }

// (x c + r) >> S in 32 bits. Narrow: every lane of x is a 16-bit value, so
// one multiply-add gives the same product (exact, as c < 32768).
template <int S, bool Narrow>
inline __m128i M(__m128i x, const MulK& k) {
  const __m128i product = Narrow ? _mm_madd_epi16(x, k.c32) : Mul32(x, k.c16);
  return _mm_srai_epi32(_mm_add_epi32(product, k.r), S);
}

// A pass whose inputs all lie in -kNarrowValue..kNarrowValue has every
// multiplier operand in 16 bits (bounded stage by stage), and the prescale
// keeps coefficients in -kNarrowCoefficient..kNarrowCoefficient there.
constexpr i16 kNarrowValue = 3756;
constexpr i16 kNarrowCoefficient = 234;

// Whether every 16-bit lane of the eight registers lies in -bound..bound.
inline bool AllWithin(const __m128i* v, __m128i bound) {
  __m128i hi = v[0], lo = v[0];
#pragma GCC unroll 8
  for (int j = 1; j < 8; ++j) {
    hi = _mm_max_epi16(hi, v[j]);
    lo = _mm_min_epi16(lo, v[j]);
  }
  const __m128i out =
      _mm_or_si128(_mm_cmpgt_epi16(hi, bound), _mm_cmpgt_epi16(_mm_sub_epi16(_mm_setzero_si128(), bound), lo));
  return _mm_movemask_epi8(out) == 0;
}

struct Consts10 {
  MulK m1 = MK(kCos4Q15, RoundingFor(15)), m2 = MK(kSqrt2Cos6Q15, RoundingFor(15)),
       m3 = MK(kSqrt2Cos2Q14, RoundingFor(14)), m4 = MK(kHalfSecant1Q15, RoundingFor(15)),
       m5 = MK(kHalfSecant3Q15, RoundingFor(15)), m7 = MK(kHalfSecant5Q15, RoundingFor(15)),
       m6 = MK(kHalfSecant7Q13, RoundingFor(13));
  MulK m2h = MK(kSqrt2Cos6Q15, RoundingFor(14)), m4h = MK(kHalfSecant1Q15, RoundingFor(14)),
       m5h = MK(kHalfSecant3Q15, RoundingFor(14));
  __m128i m1pair = _mm_set1_epi16(static_cast<i16>(kCos4Q15));  // both halves of a pair times m1
};

// The even and odd stages after the first products: x31 = X3 + X1,
// a = m1(X5 + X3), b = m1(X6 + X2), c = m1(X7 + X5 + X3 + X1), p = X0 + X4,
// q = X0 - X4. Writes the eight outputs to X.
template <bool Halved, bool Narrow>
__attribute__((always_inline)) inline void T32Back(__m128i* X, __m128i x1, __m128i x2, __m128i x31, __m128i a,
                                                   __m128i b, __m128i c, __m128i p, __m128i q, const Consts10& k) {
  auto m2 = [&](__m128i v) { return Halved ? M<14, Narrow>(_mm_srai_epi32(v, 1), k.m2h) : M<15, Narrow>(v, k.m2); };
  auto m4 = [&](__m128i v) { return Halved ? M<14, Narrow>(_mm_srai_epi32(v, 1), k.m4h) : M<15, Narrow>(v, k.m4); };
  auto m5 = [&](__m128i v) { return Halved ? M<14, Narrow>(_mm_srai_epi32(v, 1), k.m5h) : M<15, Narrow>(v, k.m5); };
  const __m128i r = m2(_mm_add_epi32(x2, b));
  const __m128i s = M<14, Narrow>(_mm_sub_epi32(x2, b), k.m3);
  const __m128i E0 = _mm_add_epi32(p, r), E3 = _mm_sub_epi32(p, r);
  const __m128i E1 = _mm_add_epi32(q, s), E2 = _mm_sub_epi32(q, s);
  const __m128i P = _mm_add_epi32(x1, a), Q = _mm_sub_epi32(x1, a);
  const __m128i R = m2(_mm_add_epi32(x31, c));
  const __m128i S = M<14, Narrow>(_mm_sub_epi32(x31, c), k.m3);
  const __m128i w4 = m4(_mm_add_epi32(P, R));
  const __m128i w5 = m5(_mm_add_epi32(Q, S));
  const __m128i w7 = M<15, Narrow>(_mm_sub_epi32(Q, S), k.m7);
  const __m128i w6 = M<13, Narrow>(_mm_sub_epi32(P, R), k.m6);
  X[0] = _mm_add_epi32(E0, w4);
  X[7] = _mm_sub_epi32(E0, w4);
  X[1] = _mm_add_epi32(E1, w5);
  X[6] = _mm_sub_epi32(E1, w5);
  X[2] = _mm_add_epi32(E2, w7);
  X[5] = _mm_sub_epi32(E2, w7);
  X[3] = _mm_add_epi32(E3, w6);
  X[4] = _mm_sub_epi32(E3, w6);
}

// One 8-point pass on 32-bit lanes.
template <bool Halved, bool Narrow>
__attribute__((always_inline)) inline void T32(__m128i* X, const Consts10& k) {
  const __m128i x31 = _mm_add_epi32(X[3], X[1]);
  const __m128i a = M<15, Narrow>(_mm_add_epi32(X[5], X[3]), k.m1);
  const __m128i b = M<15, Narrow>(_mm_add_epi32(X[6], X[2]), k.m1);
  const __m128i c = M<15, Narrow>(_mm_add_epi32(_mm_add_epi32(X[7], X[5]), x31), k.m1);
  const __m128i p = _mm_add_epi32(X[0], X[4]), q = _mm_sub_epi32(X[0], X[4]);
  T32Back<Halved, Narrow>(X, X[1], X[2], x31, a, b, c, p, q, k);
}

// The same pass on 16-bit inputs, H[j] holding input j in eight lanes;
// lanes 0..3 go to lo, 4..7 to hi. The first sums and products come from
// multiply-adds of input pairs: each product of two 16-bit values is exact
// and their sum wraps as the 32-bit sum does, so the results are those of
// T32 on the inputs widened.
template <bool Halved, bool Narrow>
__attribute__((always_inline)) inline void T16(const __m128i* H, __m128i* lo, __m128i* hi, const Consts10& k) {
  const __m128i plus = _mm_set1_epi32(0x00010001), minus = _mm_set1_epi32(static_cast<i32>(0xFFFF0001)),
                second = _mm_set1_epi32(0x00010000);
  auto half = [&](__m128i* X, auto unpack) {
    const __m128i u04 = unpack(H[0], H[4]), u53 = unpack(H[5], H[3]);
    const __m128i u62 = unpack(H[6], H[2]), u71 = unpack(H[7], H[1]);
    const __m128i p = _mm_madd_epi16(u04, plus), q = _mm_madd_epi16(u04, minus);
    const __m128i x1 = _mm_madd_epi16(u71, second), x2 = _mm_madd_epi16(u62, second);
    const __m128i x31 = _mm_add_epi32(_mm_madd_epi16(u53, second), x1);
    const __m128i p53 = _mm_madd_epi16(u53, k.m1pair);
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(p53, k.m1.r), 15);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(u62, k.m1pair), k.m1.r), 15);
    const __m128i p7531 = _mm_add_epi32(_mm_madd_epi16(u71, k.m1pair), p53);
    const __m128i c = _mm_srai_epi32(_mm_add_epi32(p7531, k.m1.r), 15);
    T32Back<Halved, Narrow>(X, x1, x2, x31, a, b, c, p, q, k);
  };
  half(lo, [](__m128i x, __m128i y) { return _mm_unpacklo_epi16(x, y); });
  half(hi, [](__m128i x, __m128i y) { return _mm_unpackhi_epi16(x, y); });
}

inline void Transpose4x32(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
  const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t2);
  b = _mm_unpackhi_epi64(t0, t2);
  c = _mm_unpacklo_epi64(t1, t3);
  d = _mm_unpackhi_epi64(t1, t3);
}

// Prescale pairs (K, 1024) per natural position, for one multiply-add.
struct alignas(16) KPairs {
  i16 v[128];
  constexpr KPairs() : v() {
    for (int vv = 0; vv < 8; ++vv)
      for (int u = 0; u < 8; ++u) {
        v[2 * (8 * vv + u)] = ByWeightClass(u, vv, 16384, 23168, 32767);
        v[2 * (8 * vv + u) + 1] = 1024;
      }
  }
};
constexpr KPairs kK10;

}  // namespace

// ================================================================ plain class

i32 CBaseIDCT_10Bit_FullRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                   const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  PlaneGeometry g;  // filled in plane placement only
  i32 rc;
  if (!BeginFullRes(*this, PlaneVariant::k10BitPlain, coefficients, destination, blockCount, blockFlags, layout, g, rc))
    return rc;
  const bool planes = blockOutputMode == 1;

  const bool residual = residualOutput == 1;
  for (u32 i = 0; i < blockCount; ++i) {
    const i16* in = coefficients + 64 * i;
    const u8 flag = blockFlags[i % 8];
    i32 X[64];  // prescale input: 16 c, or 2 d in input mode 1
    if (inputMode == 0) {
      alignas(16) i16 F[64];
      ToNaturalOrder(in, F, naturalOrderInput ? kNatural : kInternal);
      for (int j = 0; j < 64; ++j) X[j] = 16 * F[j];
    } else if (inputMode == 1) {
      const u16* f = flag == 1 ? lumaFactors : chromaFactors;
      if (!f) return -2;
      for (int j = 0; j < 64; ++j) X[j] = 2 * Wrap16(in[InverseZigZagTable[j]] * static_cast<i16>(f[j]));
    } else {
      std::memset(X, 0, sizeof X);
    }
    for (int j = 0; j < 64; ++j) {
      switch (WeightClass(j & 7, j >> 3)) {
        case 2: X[j] = M32(X[j], 16384, 16384, 15); break;
        case 1: X[j] = M32(X[j], 23168, 16384, 15); break;
        default: break;
      }
    }
    for (int v = 0; v < 8; ++v) {
      TPlain32(X + 8 * v, false);
      for (int x = 0; x < 8; ++x) X[8 * v + x] = Add(X[8 * v + x], 1) >> 1;
    }
    i32 col[8];
    alignas(16) i16 out[64];
    for (int x = 0; x < 8; ++x) {
      for (int v = 0; v < 8; ++v) col[v] = X[8 * v + x];
      TPlain32(col, true);
      for (int y = 0; y < 8; ++y) {
        i32 s;
        if (residual) {
          s = Sat16(Add(col[y], BigRound(y) ? 16 : 15) >> 5);
        } else {
          s = Sat16(Add(col[y], BigRound(y) ? 16400 : 16399) >> 5);
          s = s < 0 ? 0 : (s > 1023 ? 1023 : s);
          if (!planes) s *= 16;
        }
        out[8 * y + x] = static_cast<i16>(s);
      }
    }
    if (!StoreBlock(planes, g, flag, i, destination, [&](u8* at, int y) { std::memcpy(at, out + 8 * y, 16); })) rc = -2;
  }
  return rc;
}

// ================================================================ SSE2 class

i32 COptIDCT_10Bit_FullRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                  const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  PlaneGeometry g;  // filled in plane placement only
  i32 rc;
  if (!BeginFullRes(*this, PlaneVariant::k10BitSse2, coefficients, destination, blockCount, blockFlags, layout, g, rc))
    return rc;
  const bool planes = blockOutputMode == 1;

  static const Consts10 k;  // built once, not per call
  const bool residual = residualOutput == 1;
  const bool allLuma = blockFlags[0] == 4;
  const u32 period = blocksPerMacroblock ? blocksPerMacroblock : 8;
  const __m128i one16 = _mm_set1_epi16(1), one32 = _mm_set1_epi32(1);
  const __m128i rndBig = _mm_set1_epi32(residual ? 16 : 16400), rndSmall = _mm_set1_epi32(residual ? 15 : 16399);
  const __m128i zero = _mm_setzero_si128(), max1023 = _mm_set1_epi16(1023);
  const __m128i narrowCoefficient = _mm_set1_epi16(kNarrowCoefficient), narrowValue = _mm_set1_epi16(kNarrowValue);

  u32 fi = 0;  // flag index, i modulo the period
  for (u32 i = 0; i < blockCount; ++i, fi = fi + 1 == period ? 0 : fi + 1) {
    const u8 flag = blockFlags[fi];
    if (flag == 0) continue;
    const i16* in = coefficients + 64 * i;
    alignas(16) i16 nat[64];
    const i16* src = in;
    if (inputMode == 1) {
      const u16* f = (allLuma || flag == 1) ? lumaFactors : chromaFactors;
      if (!f) return -2;
      alignas(16) i16 tmp[64];
      for (int j = 0; j < 64; ++j) tmp[j] = Sat16((in[j] * static_cast<i16>(f[j])) >> 3);
      ToNaturalOrder(tmp, nat, kZigZag);
      src = nat;
    } else if (!naturalOrderInput) {
      ToNaturalOrder(in, nat, kInternal);
      src = nat;
    }
    // Prescale: (c K + 1024) >> 11 in 32 bits; lo[v] holds u 0..3, hi[v] u 4..7.
    __m128i A[8], B[8], rows[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) rows[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * v));
    const bool narrow = AllWithin(rows, narrowCoefficient);
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) {
      const __m128i row = rows[v];
      const __m128i* kp = reinterpret_cast<const __m128i*>(kK10.v + 16 * v);
      const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(row, one16), _mm_load_si128(kp)), 11);
      const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(row, one16), _mm_load_si128(kp + 1)), 11);
      // A: rows 0..3, B: rows 4..7; index u after the transposes below.
      if (v < 4) {
        A[v] = lo;
        A[v + 4] = hi;
      } else {
        B[v - 4] = lo;
        B[v] = hi;
      }
    }
    // Registers by horizontal frequency u, lanes by vertical frequency.
    Transpose4x32(A[0], A[1], A[2], A[3]);
    Transpose4x32(A[4], A[5], A[6], A[7]);
    Transpose4x32(B[0], B[1], B[2], B[3]);
    Transpose4x32(B[4], B[5], B[6], B[7]);
    if (narrow) {
      T32<false, true>(A, k);
      T32<false, true>(B, k);
    } else {
      T32<false, false>(A, k);
      T32<false, false>(B, k);
    }
    __m128i H[8];
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x) {
      const __m128i a = _mm_srai_epi32(_mm_add_epi32(A[x], one32), 1);
      const __m128i b = _mm_srai_epi32(_mm_add_epi32(B[x], one32), 1);
      H[x] = _mm_packs_epi32(a, b);  // saturated to 16 bits, lanes v 0..7
    }
    Transpose8x16(H);  // registers by vertical frequency, lanes by position x
    if (AllWithin(H, narrowValue))
      T16<true, true>(H, A, B, k);
    else
      T16<true, false>(H, A, B, k);
    __m128i out[8];
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
      const __m128i rnd = BigRound(y) ? rndBig : rndSmall;
      __m128i s =
          _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(A[y], rnd), 5), _mm_srai_epi32(_mm_add_epi32(B[y], rnd), 5));
      if (!residual) {
        s = _mm_min_epi16(_mm_max_epi16(s, zero), max1023);
        if (!planes) s = _mm_slli_epi16(s, 4);
      }
      out[y] = s;
    }
    if (!StoreBlock(planes, g, flag, i, destination,
                    [&](u8* at, int y) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), out[y]); }))
      rc = -2;
  }
  return rc;
}
