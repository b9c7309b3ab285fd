// Full-resolution inverse DCT with 8-bit sample or residual output.
// The SSE2 class defines the results; the plain class is the fallback and
// may differ from it by one in some positions.
#include <immintrin.h>

#include <cstring>

#include "dct/IDCTClasses.h"
#include "dct/IDCTKernels.h"

using namespace idct;

namespace {

// ---------------------------------------------------------------- plain

inline i16 PM(i32 arg, i32 c, i32 r, int s) { return Wrap16(static_cast<i32>((static_cast<i64>(arg) * c + r) >> s)); }

// One 8-point pass: 16-bit values, full-width sums into the multiplies,
// every stored result wrapped to 16 bits.
void TPlain8(const i16* X, int step, i16* y, int ystep) {
  const i32 x0 = X[0], x1 = X[step], x2 = X[2 * step], x3 = X[3 * step], x4 = X[4 * step], x5 = X[5 * step],
            x6 = X[6 * step], x7 = X[7 * step];
  const i16 a = PM(x5 + x3, kCos4Q15, RoundingFor(15), 15);
  const i16 b = PM(x6 + x2, kCos4Q15, RoundingFor(15), 15);
  const i16 c = PM((x7 + x5) + (x3 + x1), kCos4Q15, RoundingFor(15), 15);
  const i16 p = Wrap16(x0 + x4), q = Wrap16(x0 - x4);
  const i16 r = PM(x2 + b, kSqrt2Cos6Q15, RoundingFor(15), 15);
  const i16 s = PM(x2 - b, kSqrt2Cos2Q14, RoundingFor(14), 14);
  const i16 E0 = Wrap16(p + r), E3 = Wrap16(p - r), E1 = Wrap16(q + s), E2 = Wrap16(q - s);
  const i16 P = Wrap16(x1 + a), Q = Wrap16(x1 - a);
  const i16 R = PM((x3 + x1) + c, kSqrt2Cos6Q15, RoundingFor(15), 15);
  const i16 S = PM((x3 + x1) - c, kSqrt2Cos2Q14, RoundingFor(14), 14);
  const i16 m4 = PM(P + R, kHalfSecant1Q15, RoundingFor(15), 15);
  const i16 m5 = PM(Q + S, kHalfSecant3Q15, RoundingFor(15), 15);
  const i16 m7 = PM(Q - S, kHalfSecant5Q15, RoundingFor(15), 15);
  const i16 m6 = PM(P - R, kHalfSecant7Q13, RoundingFor(13), 13);
  y[0] = Wrap16(E0 + m4);
  y[7 * ystep] = Wrap16(E0 - m4);
  y[1 * ystep] = Wrap16(E1 + m5);
  y[6 * ystep] = Wrap16(E1 - m5);
  y[2 * ystep] = Wrap16(E2 + m7);
  y[5 * ystep] = Wrap16(E2 - m7);
  y[3 * ystep] = Wrap16(E3 + m6);
  y[4 * ystep] = Wrap16(E3 - m6);
}

// ---------------------------------------------------------------- SSE2

// Prescale factors K of x <- (2x - ((2x K) >> 16)) >> 1, natural order.
struct alignas(16) KTable {
  i16 v[64];
  constexpr KTable() : v() {
    for (int vv = 0; vv < 8; ++vv)
      for (int u = 0; u < 8; ++u) v[8 * vv + u] = ByWeightClass(u, vv, 32767, 19200, 8);
  }
};
constexpr KTable kK8;

inline __m128i CR(int c, int r) {
  return _mm_set1_epi32(static_cast<i32>((static_cast<u32>(r) << 16) | static_cast<u32>(c)));
}

// sat16((x * c + r) >> S), one multiply-add per half.
template <int S>
__attribute__((always_inline)) inline __m128i MulR(__m128i x, __m128i cr) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(x, one), cr);
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(x, one), cr);
  return _mm_packs_epi32(_mm_srai_epi32(lo, S), _mm_srai_epi32(hi, S));
}

// (x * c + 16384) >> 15 for 0 <= c < 32768, which always fits 16 bits: the
// high product doubled plus the rounded top two bits of the low product.
__attribute__((always_inline)) inline __m128i MulR15(__m128i x, __m128i c) {
  const __m128i hi = _mm_mulhi_epi16(x, c);
  const __m128i top = _mm_srli_epi16(_mm_mullo_epi16(x, c), 14);
  return _mm_add_epi16(_mm_add_epi16(hi, hi), _mm_avg_epu16(top, _mm_setzero_si128()));
}

inline __m128i C16(int c) { return _mm_set1_epi16(static_cast<i16>(c)); }

struct Consts8 {
  __m128i m1, m2, m4, m5, m7;  // rounded by 16384 >> 15
  __m128i m3, m6;
  Consts8()
      : m1(C16(kCos4Q15)),
        m2(C16(kSqrt2Cos6Q15)),
        m4(C16(kHalfSecant1Q15)),
        m5(C16(kHalfSecant3Q15)),
        m7(C16(kHalfSecant5Q15)),
        m3(CR(kSqrt2Cos2Q14, RoundingFor(14))),
        m6(CR(kHalfSecant7Q13, RoundingFor(13))) {}
};

// One 8-point pass over eight lanes, 16-bit wrapping sums.
__attribute__((always_inline)) inline void T16(__m128i* X, const Consts8& k) {
  const __m128i x31 = _mm_add_epi16(X[3], X[1]);
  const __m128i a = MulR15(_mm_add_epi16(X[5], X[3]), k.m1);
  const __m128i b = MulR15(_mm_add_epi16(X[6], X[2]), k.m1);
  const __m128i c = MulR15(_mm_add_epi16(_mm_add_epi16(X[7], X[5]), x31), k.m1);
  const __m128i p = _mm_add_epi16(X[0], X[4]), q = _mm_sub_epi16(X[0], X[4]);
  const __m128i r = MulR15(_mm_add_epi16(X[2], b), k.m2);
  const __m128i s = MulR<14>(_mm_sub_epi16(X[2], b), k.m3);
  const __m128i E0 = _mm_add_epi16(p, r), E3 = _mm_sub_epi16(p, r);
  const __m128i E1 = _mm_add_epi16(q, s), E2 = _mm_sub_epi16(q, s);
  const __m128i P = _mm_add_epi16(X[1], a), Q = _mm_sub_epi16(X[1], a);
  const __m128i R = MulR15(_mm_add_epi16(x31, c), k.m2);
  const __m128i S = MulR<14>(_mm_sub_epi16(x31, c), k.m3);
  const __m128i m4 = MulR15(_mm_add_epi16(P, R), k.m4);
  const __m128i m5 = MulR15(_mm_add_epi16(Q, S), k.m5);
  const __m128i m7 = MulR15(_mm_sub_epi16(Q, S), k.m7);
  const __m128i m6 = MulR<13>(_mm_sub_epi16(P, R), k.m6);
  X[0] = _mm_add_epi16(E0, m4);
  X[7] = _mm_sub_epi16(E0, m4);
  X[1] = _mm_add_epi16(E1, m5);
  X[6] = _mm_sub_epi16(E1, m5);
  X[2] = _mm_add_epi16(E2, m7);
  X[5] = _mm_sub_epi16(E2, m7);
  X[3] = _mm_add_epi16(E3, m6);
  X[4] = _mm_sub_epi16(E3, m6);
}

}  // namespace

// ================================================================ plain class

i32 CBaseIDCT_8Bit_FullRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                  const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  PlaneGeometry g;  // filled in plane placement only
  i32 rc;
  if (!BeginFullRes(*this, PlaneVariant::k8BitPlain, coefficients, destination, blockCount, blockFlags, layout, g, rc))
    return rc;
  const bool planes = blockOutputMode == 1;

  for (u32 i = 0; i < blockCount; ++i) {
    const i16* in = coefficients + 64 * i;
    const u8 flag = blockFlags[i % 8];
    alignas(16) i16 F[64];
    if (inputMode == 0) {
      ToNaturalOrder(in, F, naturalOrderInput ? kNatural : kInternal);
    } else if (inputMode == 1) {
      const u16* f = flag == 1 ? lumaFactors : chromaFactors;
      if (!f) return -2;
      for (int k = 0; k < 64; ++k) F[k] = Wrap16(in[k] * static_cast<i16>(f[k]));
    } else {
      std::memset(F, 0, sizeof F);
    }
    alignas(16) i16 X[64];
    for (int k = 0; k < 64; ++k) {
      const i32 x = Wrap16(16 * F[k]);
      switch (WeightClass(k & 7, k >> 3)) {
        case 2: X[k] = static_cast<i16>((x * 16384 + 16384) >> 15); break;
        case 1: X[k] = static_cast<i16>((x * 23168 + 16384) >> 15); break;
        default: X[k] = static_cast<i16>(x); break;
      }
    }
    alignas(16) i16 H[64];
    for (int v = 0; v < 8; ++v) TPlain8(X + 8 * v, 1, H + 8 * v, 1);
    alignas(16) i16 t[64];
    for (int x = 0; x < 8; ++x) TPlain8(H + x, 8, t + x, 8);

    alignas(16) i16 out[64];
    const bool samples = residualOutput == 0;
    for (int y = 0; y < 8; ++y) {
      const i32 rnd = samples ? ((y & 1) ? 8223 : 8224) : ((y & 1) ? 31 : 32);
      for (int x = 0; x < 8; ++x) {
        i32 s = (static_cast<i32>(t[8 * y + x]) + rnd) >> 6;
        if (samples) s = s < 0 ? 0 : (s > 255 ? 255 : s);
        out[8 * y + x] = static_cast<i16>(planes ? s * 4 : (samples ? s * 64 : s));
      }
    }
    if (!StoreBlock(planes, g, flag, i, destination, [&](u8* at, int y) { std::memcpy(at, out + 8 * y, 16); })) rc = -2;
  }
  return rc;
}

// ================================================================ SSE2 class

i32 COptIDCT_8Bit_FullRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                 const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  PlaneGeometry g;  // filled in plane placement only
  i32 rc;
  if (!BeginFullRes(*this, PlaneVariant::k8BitSse2, coefficients, destination, blockCount, blockFlags, layout, g, rc))
    return rc;
  const bool planes = blockOutputMode == 1;

  static const Consts8 k;  // built once, not per call
  const bool residual = residualOutput == 1;
  const bool clamp = clampInput == 1;
  const bool fast = inputMode != 1 && zigZagInput != 1 && naturalOrderInput != 0 && mismatchControl != 1;
  const u32 period = blocksPerMacroblock ? blocksPerMacroblock : 8;
  const __m128i lo = _mm_set1_epi16(-1024), hi = _mm_set1_epi16(1023);
  const __m128i rndEven = _mm_set1_epi16(residual ? 16 : 8224), rndOdd = _mm_set1_epi16(residual ? 15 : 8223);
  const __m128i zero = _mm_setzero_si128(), max255 = _mm_set1_epi16(255);

  // 0 samples (clamped), 1 residuals, 2 unclamped levels.
  const int outMode = residual ? 1 : (residualOutput == 0 ? 0 : 2);
  const int storeShift = planes ? 2 : (residual ? 0 : 6);
  const __m128i storeShiftV = _mm_cvtsi32_si128(storeShift);

  u32 fi = 0;  // flag index, i modulo the period
  for (u32 i = 0; i < blockCount; ++i, fi = fi + 1 == period ? 0 : fi + 1) {
    const u8 flag = blockFlags[fi];
    if (flag == 0) continue;
    const i16* in = coefficients + 64 * i;
    __m128i X[8];
    if (fast) {
#pragma GCC unroll 8
      for (int r = 0; r < 8; ++r) X[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
      if (clamp) {
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
          const __m128i c = _mm_min_epi16(_mm_max_epi16(X[r], lo), hi);
          X[r] = residual ? _mm_slli_epi16(c, 3) : _mm_slli_epi16(c, 4);
        }
      }
    } else {
      alignas(16) i16 tmp[64], nat[64];
      if (inputMode == 1) {
        const u16* f = flag == 1 ? lumaFactors : chromaFactors;
        if (!f) return -2;
        for (int j = 0; j < 64; ++j) tmp[j] = Sat16(in[j] * static_cast<i16>(f[j]));
      } else {
        std::memcpy(tmp, in, sizeof tmp);
      }
      ToNaturalOrder(tmp, nat, zigZagInput == 1 ? kZigZag : (naturalOrderInput ? kNatural : kInternal));
      const int shift = residual ? 3 : 4;
      if (clamp) {
        for (int j = 0; j < 64; ++j) {
          const i32 c = nat[j] < -1024 ? -1024 : (nat[j] > 1023 ? 1023 : nat[j]);
          nat[j] = static_cast<i16>(c << shift);
        }
      }
      if (mismatchControl == 1) {
        i32 sum = 0;
        for (int j = 0; j < 64; ++j) sum += nat[j];
        if (((sum >> shift) & 1) == 0) nat[63] = static_cast<i16>(nat[63] ^ (1 << shift));
      }
      for (int r = 0; r < 8; ++r) X[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(nat + 8 * r));
    }
// Frequency weighting.
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
      const __m128i K = _mm_load_si128(reinterpret_cast<const __m128i*>(kK8.v + 8 * r));
      const __m128i x2 = _mm_add_epi16(X[r], X[r]);
      X[r] = _mm_srai_epi16(_mm_sub_epi16(x2, _mm_mulhi_epi16(x2, K)), 1);
    }
    Transpose8x16(X);  // registers now hold one horizontal frequency each
    T16(X, k);         // -> one horizontal position each, lanes by vertical frequency
    Transpose8x16(X);  // registers hold one vertical frequency each
    T16(X, k);         // -> one output row each

    if (outMode == 0) {
#pragma GCC unroll 8
      for (int y = 0; y < 8; ++y) {
        const __m128i s = _mm_srai_epi16(_mm_add_epi16(X[y], (y & 1) ? rndOdd : rndEven), 6);
        X[y] = _mm_sll_epi16(_mm_min_epi16(_mm_max_epi16(s, zero), max255), storeShiftV);
      }
    } else if (outMode == 1) {
#pragma GCC unroll 8
      for (int y = 0; y < 8; ++y)
        X[y] = _mm_sll_epi16(_mm_srai_epi16(_mm_add_epi16(X[y], (y & 1) ? rndOdd : rndEven), 5), storeShiftV);
    } else {
#pragma GCC unroll 8
      for (int y = 0; y < 8; ++y)
        X[y] = _mm_sll_epi16(_mm_srai_epi16(_mm_add_epi16(X[y], (y & 1) ? rndOdd : rndEven), 6), storeShiftV);
    }
    if (!StoreBlock(planes, g, flag, i, destination,
                    [&](u8* at, int y) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), X[y]); }))
      rc = -2;
  }
  return rc;
}

// ================================================================ AVX2 class

#include "platform/Avx2Begin.h"

#include "dct/IDCTPairsAVX2.h"

namespace {

using idct_avx2::Consts16x2;
using idct_avx2::T16x2;
using idct_avx2::Transpose8x16x2;

// The input clamp and the prescale of one register of coefficient rows.
__attribute__((always_inline)) inline __m256i Prescale(__m256i x, bool clamp, __m128i inputShift, __m256i K) {
  if (clamp)
    x = _mm256_sll_epi16(_mm256_min_epi16(_mm256_max_epi16(x, _mm256_set1_epi16(-1024)), _mm256_set1_epi16(1023)),
                         inputShift);
  const __m256i x2 = _mm256_add_epi16(x, x);
  return _mm256_srai_epi16(_mm256_sub_epi16(x2, _mm256_mulhi_epi16(x2, K)), 1);
}

// Both passes of blocks a and b (one in each lane) up to the final rounding.
__attribute__((always_inline)) inline void Passes2(const i16* a, const i16* b, bool clamp, __m128i inputShift,
                                                   __m256i* X, const Consts16x2& k) {
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m256i x = idct_avx2::LoadPair(a + 8 * r, b + 8 * r);
    const __m256i K = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kK8.v + 8 * r)));
    X[r] = Prescale(x, clamp, inputShift, K);
  }
  Transpose8x16x2(X);
  T16x2<false>(X, k);
  Transpose8x16x2(X);
  T16x2<false>(X, k);
}

// A block whose only coefficients are the DC and a 1 at position 63 (the
// mismatch bit): each pass works on rows 0 and 7 apart, and what row 7 adds
// to each output is the same for every DC. Those additions, from the block
// of that 1 alone, for each input shift the clamp may take (0: no clamp).
struct MismatchPatterns {
  __m256i X[5][8];
  static constexpr int kShifts[] = {0, 3, 4};
  explicit MismatchPatterns(const Consts16x2& k) {
    alignas(32) i16 block[64] = {};
    for (const int shift : kShifts) {
      block[63] = static_cast<i16>(1 << shift);
      Passes2(block, block, false, _mm_setzero_si128(), X[shift], k);
    }
  }
};

// Whether a block holds nothing but its DC and a 0 or 1 at position 63.
__attribute__((always_inline)) inline bool DcOnlyBlock(const i16* block) {
  const __m256i* v = reinterpret_cast<const __m256i*>(block);
  const __m256i notFirst = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i notLast = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
  const __m256i rest =
      _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(v), notFirst), _mm256_loadu_si256(v + 1)),
                      _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_and_si256(_mm256_loadu_si256(v + 3), notLast)));
  return _mm256_testz_si256(rest, rest) && static_cast<u16>(block[63]) <= 1;
}

// Both passes of such a block, as Passes2 gives them, in both lanes: every
// output is the prescaled DC, plus the mismatch bit's pattern.
__attribute__((always_inline)) inline void DcPasses(const i16* src, bool clamp, __m128i inputShift, __m256i* X,
                                                    const __m256i* pattern) {
  const __m256i d = Prescale(_mm256_set1_epi16(src[0]), clamp, inputShift, _mm256_set1_epi16(kK8.v[0]));
  const bool bit = src[63] != 0;
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) X[y] = bit ? _mm256_add_epi16(d, pattern[y]) : d;
}

}  // namespace

i32 COptIDCT_8Bit_FullRes_AVX2::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                 const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  if (inputMode == 1 || zigZagInput == 1 || naturalOrderInput == 0 || mismatchControl == 1)
    return COptIDCT_8Bit_FullRes_IEEE::InverseTransform(coefficients, destination, blockCount, blockFlags, layout);
  PlaneGeometry g;  // filled in plane placement only
  i32 rc;
  if (!BeginFullRes(*this, PlaneVariant::k8BitSse2, coefficients, destination, blockCount, blockFlags, layout, g, rc))
    return rc;
  const bool planes = blockOutputMode == 1;

  static const Consts16x2 k;  // built once, not per call
  static const MismatchPatterns mismatch(k);
  const bool residual = residualOutput == 1;
  const bool clamp = clampInput == 1;
  const u32 period = blocksPerMacroblock ? blocksPerMacroblock : 8;
  const __m256i rndEven = _mm256_set1_epi16(residual ? 16 : 8224), rndOdd = _mm256_set1_epi16(residual ? 15 : 8223);
  const __m256i zero = _mm256_setzero_si256(), max255 = _mm256_set1_epi16(255);
  // 0 samples (clamped), 1 residuals, 2 unclamped levels.
  const int outMode = residual ? 1 : (residualOutput == 0 ? 0 : 2);
  const __m128i storeShift = _mm_cvtsi32_si128(planes ? 2 : (residual ? 0 : 6));
  const int shift = residual ? 3 : 4;
  const __m128i inputShift = _mm_cvtsi32_si128(shift);
  const __m128i outputShift = _mm_cvtsi32_si128(outMode == 1 ? 5 : 6);
  const __m256i* pattern = mismatch.X[clamp ? shift : 0];

  auto finish = [&](__m256i* X) {
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
      __m256i s = _mm256_sra_epi16(_mm256_add_epi16(X[y], (y & 1) ? rndOdd : rndEven), outputShift);
      if (outMode == 0) s = _mm256_min_epi16(_mm256_max_epi16(s, zero), max255);
      X[y] = _mm256_sll_epi16(s, storeShift);
    }
  };
  auto store = [&](const __m256i* X, bool high, u8 flag, u32 b) {
    if (!StoreBlock(planes, g, flag, b, destination, [&](u8* at, int y) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                           high ? _mm256_extracti128_si256(X[y], 1) : _mm256_castsi256_si128(X[y]));
        }))
      rc = -2;
  };

  // Blocks go in pairs of two with a nonzero flag byte; a last one alone
  // fills both lanes. In the block buffer, where no two blocks share a
  // place, a DcOnlyBlock is done on its own as it is met.
  FlaggedBlocks blocks(blockCount, blockFlags, period);
  auto next = [&](u32& at, u8& flag) {
    while (blocks.Next(at, flag)) {
      const i16* src = coefficients + 64 * at;
      if (planes || !DcOnlyBlock(src)) return true;
      __m256i X[8];
      DcPasses(src, clamp, inputShift, X, pattern);
      finish(X);
      store(X, false, flag, at);
    }
    return false;
  };
  for (;;) {
    u32 first, second;
    u8 firstFlag, secondFlag;
    if (!next(first, firstFlag)) break;
    const bool pair = next(second, secondFlag);
    if (!pair) second = first;
    __m256i X[8];
    Passes2(coefficients + 64 * first, coefficients + 64 * second, clamp, inputShift, X, k);
    finish(X);
    store(X, false, firstFlag, first);
    if (pair) store(X, true, secondFlag, second);
  }
  return rc;
}

#include "platform/Avx2End.h"
