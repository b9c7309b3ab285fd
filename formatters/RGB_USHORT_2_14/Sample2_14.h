#pragma once
// Signed 2.14 words of 16-bit studio-scale values (256 x the 8-bit value):
// 4096 (black) gives 0, 60160 (white) gives 16384.
//   StoreSample2_14(sample16, out): (sample16 * 1197 - 4900743) >> 12,
//       -1197 ... 17955 over the whole input range.
//   StoreSample2_14Wide(V): ((V >> 1) * 2394 - 4900743) >> 12, the same but
//       for the dropped lowest bit (an odd V can give one less), so that
//       the product fits signed 16-bit lanes; -1197 ... 17954.
//   StoreSample2_14Wide(vector of eight u16 lanes) is its SSE2 form.
#include <emmintrin.h>

#include "platform/Types.h"

namespace sample2_14 {

inline constexpr i32 kBias = 4900743;

inline void StoreSample2_14(u16 sample16, i16* out) {
  *out = static_cast<i16>((static_cast<i32>(sample16) * 1197 - kBias) >> 12);
}

inline constexpr i16 StoreSample2_14Wide(u16 v) {
  return static_cast<i16>((static_cast<i32>(v >> 1) * 2394 - kBias) >> 12);
}

inline __m128i StoreSample2_14Wide(__m128i v) {
  const __m128i half = _mm_srli_epi16(v, 1);  // 0..32767: a signed product is exact
  const __m128i k = _mm_set1_epi16(2394);
  const __m128i lo = _mm_mullo_epi16(half, k), hi = _mm_mulhi_epi16(half, k);
  const __m128i bias = _mm_set1_epi32(kBias);
  const __m128i p0 = _mm_srai_epi32(_mm_sub_epi32(_mm_unpacklo_epi16(lo, hi), bias), 12);
  const __m128i p1 = _mm_srai_epi32(_mm_sub_epi32(_mm_unpackhi_epi16(lo, hi), bias), 12);
  return _mm_packs_epi32(p0, p1);
}

}  // namespace sample2_14
