// Chroma preparation of the 10-bit macroblock writers: 4:1:1 and line-
// alternating 4:2:0 chroma blocks widened to the 4:2:2 blocks the walk
// reads, plain (through the byte clip) and SSE2.
#include <emmintrin.h>

#include "formatters/YUV_10Bit/YUV10BitMacroblocks.h"

namespace yuv10mb {

using namespace fmtcodes;

namespace {

using Block = i16[64];

// Copy and mean of samples, in each arithmetic.
struct PlainOps {
  static i16 C(i32 x) { return i16(std::clamp(x >> 6, 0, 255) << 6); }
  static i16 M(i32 x, i32 y) { return i16(std::clamp((x + y) >> 7, 0, 255) << 6); }
};
struct Sse2Ops {
  static __m128i C(__m128i x) { return _mm_slli_epi16(_mm_srai_epi16(x, 6), 6); }
  static __m128i M(__m128i x, __m128i y) { return _mm_slli_epi16(_mm_srli_epi16(_mm_avg_epu16(x, y), 6), 6); }
};

inline __m128i Row(const i16* b, u32 k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * k)); }
inline void Put(i16* b, u32 k, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 8 * k), v); }

// The SSE2 twin's source blocks hold row k's left four samples at 4q and
// its right four at 32 + 4q, q by this table.
void FromSplitOrder(const i16* src, i16* rows) {
  static constexpr u32 kQ[8] = {0, 2, 4, 6, 7, 5, 3, 1};
  for (u32 k = 0; k < 8; ++k) {
    std::memcpy(rows + 8 * k, src + 4 * kQ[k], 4 * sizeof(i16));
    std::memcpy(rows + 8 * k + 4, src + 32 + 4 * kQ[k], 4 * sizeof(i16));
  }
}

// 4:1:1: each source row's eight samples across two rows of 16 pixels.
void Widen411(const i16* src, bool apart, bool sse2, i16* left, i16* right) {
  for (u32 k = 0; k < 8; ++k) {
    const i16* c = src + 8 * k;
    i16* l = left + 8 * k;
    i16* r = right + 8 * k;
    if (!sse2) {
      using O = PlainOps;
      for (u32 i = 0; i < 4; ++i) {
        l[2 * i] = O::C(c[i]);
        l[2 * i + 1] = O::M(c[i], c[i + 1]);
        r[2 * i] = O::C(c[4 + i]);
        r[2 * i + 1] = i < 3 ? O::M(c[4 + i], c[5 + i]) : O::C(c[7]);
      }
      if (apart) l[7] = O::C(c[3]);
      continue;
    }
    const __m128i v = Row(src, k);
    const __m128i copies = Sse2Ops::C(v);
    const __m128i means = Sse2Ops::M(v, _mm_srli_si128(v, 2));  // lane i: mean of i and i + 1
    __m128i lo = _mm_unpacklo_epi16(copies, means);
    __m128i hi = _mm_unpackhi_epi16(copies, means);
    if (apart) lo = _mm_insert_epi16(lo, _mm_extract_epi16(copies, 3), 7);
    hi = _mm_insert_epi16(hi, _mm_extract_epi16(copies, 7), 7);
    Put(left, k, lo);
    Put(right, k, hi);
  }
}

// Line-alternating 4:2:0: rows T0..T7 (even rows one field, odd the other)
// to 16 rows; the first component's rows start each field on its own line,
// the second's one line later.
void Widen420(const i16* src, bool second, bool sse2, i16* out16) {
  // Output row n as (source row a, source row b): a == b copies.
  static constexpr u8 kFirst[16][2] = {{0, 0}, {1, 1}, {0, 2}, {1, 3}, {2, 2}, {3, 3}, {2, 4}, {3, 5},
                                       {4, 4}, {5, 5}, {4, 6}, {5, 7}, {6, 6}, {7, 7}, {6, 6}, {7, 7}};
  static constexpr u8 kSecond[16][2] = {{0, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 2}, {1, 3}, {2, 2}, {3, 3},
                                        {2, 4}, {3, 5}, {4, 4}, {5, 5}, {4, 6}, {5, 7}, {6, 6}, {7, 7}};
  const auto& t = second ? kSecond : kFirst;
  for (u32 n = 0; n < 16; ++n) {
    const u32 a = t[n][0], b = t[n][1];
    if (sse2) {
      Put(out16, n, a == b ? Sse2Ops::C(Row(src, a)) : Sse2Ops::M(Row(src, a), Row(src, b)));
      continue;
    }
    for (u32 i = 0; i < 8; ++i)
      out16[8 * n + i] = a == b ? PlainOps::C(src[8 * a + i]) : PlainOps::M(src[8 * a + i], src[8 * b + i]);
  }
}

// Reduced resolution, plain arithmetic: the first samples of the blocks of
// entries 6 and 4 (sources A, B) into those of entries 6, 7 and 4, 5 (at[]).
// 4:1:1 rows of 2n samples split into their left and right n, copied; line-
// alternating 4:2:0 rows of n samples become 2n rows, the first component
// starting on its own line and repeating its last, the second repeating its
// first (at quarter resolution the first is only copied and the second
// means its neighbouring rows).
void PrepareReducedPlain(u32 code, u32 resolution, i16* const at[4]) {
  using O = PlainOps;
  const u32 n = resolution == kResolutionHalf ? 4 : 2;
  for (int s = 0; s < 2; ++s) {
    i16 src[32];
    std::memcpy(src, at[2 * s], sizeof src);
    i16* first = at[2 * s];
    i16* second = at[2 * s + 1];
    if (code == kChroma411) {
      for (u32 r = 0; r < n; ++r)
        for (u32 c = 0; c < n; ++c) {
          first[n * r + c] = O::C(src[2 * n * r + c]);
          second[n * r + c] = O::C(src[2 * n * r + n + c]);
        }
      continue;
    }
    // Output row k as (source row a, source row b): a == b copies.
    static constexpr u8 kHalf[2][8][2] = {{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 3}},
                                          {{0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}}};
    static constexpr u8 kQuarter[2][4][2] = {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}};
    const u32 width = n, rows = resolution == kResolutionHalf ? 8 : 4;
    for (u32 k = 0; k < rows; ++k) {
      const u8* t = resolution == kResolutionHalf ? kHalf[s][k] : kQuarter[s][k];
      i16* out = (k < rows / 2 ? first : second) + width * (k % (rows / 2));
      for (u32 i = 0; i < width; ++i)
        out[i] = t[0] == t[1] ? O::C(src[width * t[0] + i]) : O::M(src[width * t[0] + i], src[width * t[1] + i]);
    }
  }
}

}  // namespace

void PrepareChroma(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, Slot& slot, Arith arith) {
  const u32 code = f.sourceChromaFormat;
  if (code != kChroma411 && code != kChroma420Alternate) return;
  const bool sse2 = arith == Arith::kSse2;
  i16* const at[4] = {slot.s + 8 * f.blockOrder[6], slot.s + 8 * f.blockOrder[7], slot.s + 8 * f.blockOrder[4],
                      slot.s + 8 * f.blockOrder[5]};
  if (f.resolution != kResolutionFull) {
    // The SSE2 writers take full-resolution calls only.
    if (!sse2) PrepareReducedPlain(code, f.resolution, at);
    return;
  }
  // Sources A (entry 6) and B (entry 4), read before any output lands.
  alignas(16) i16 src[2][64];
  for (int s = 0; s < 2; ++s) {
    if (sse2)
      FromSplitOrder(at[2 * s], src[s]);
    else
      std::memcpy(src[s], at[2 * s], sizeof src[s]);
  }
  alignas(16) i16 out[2][128];
  for (int s = 0; s < 2; ++s) {
    if (code == kChroma411)
      Widen411(src[s], params.separateChromaHalves != 0, sse2, out[s], out[s] + 64);
    else
      Widen420(src[s], s == 1, sse2, out[s]);
    std::memcpy(at[2 * s], out[s], 64 * sizeof(i16));
    std::memcpy(at[2 * s + 1], out[s] + 64, 64 * sizeof(i16));
  }
}

}  // namespace yuv10mb
