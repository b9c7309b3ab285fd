#pragma once
// The RGB_USHORT_2_14 words of the shared four-word stores: the wide 2.14
// quantiser of the clamped 16-bit components, alpha 16384 (1.0), and the
// 2.14 words of 8-bit and 16-bit values for the planar-line and macroblock
// writers.
#include "formatters/RGB_USHORT_10_6/RGBUShortStore.h"
#include "formatters/RGB_USHORT_2_14/Sample2_14.h"

namespace rgbushort {

struct Quantiser2_14 {
  static constexpr u16 kAlpha = 16384;
  static u16 Word(u32 v) { return static_cast<u16>(sample2_14::StoreSample2_14Wide(static_cast<u16>(v))); }
  static __m128i Words(__m128i v) { return sample2_14::StoreSample2_14Wide(v); }
};

using RGBUShort2_14Store = FourWordStore<Quantiser2_14>;

inline u16 Word2_14(u16 v16);
inline u16 Word2_14Of8Bit(i32 v8) { return Word2_14(static_cast<u16>(v8 << 8)); }

// StoreSample2_14 of eight u16 lanes.
inline __m128i Words2_14(__m128i v) {
  const __m128i k = _mm_set1_epi16(1197);
  const __m128i lo = _mm_mullo_epi16(v, k), hi = _mm_mulhi_epu16(v, k);
  const __m128i bias = _mm_set1_epi32(sample2_14::kBias);
  const __m128i p0 = _mm_srai_epi32(_mm_sub_epi32(_mm_unpacklo_epi16(lo, hi), bias), 12);
  const __m128i p1 = _mm_srai_epi32(_mm_sub_epi32(_mm_unpackhi_epi16(lo, hi), bias), 12);
  return _mm_packs_epi32(p0, p1);
}

inline u16 Word2_14(u16 v16) {
  i16 w;
  sample2_14::StoreSample2_14(v16, &w);
  return static_cast<u16>(w);
}

namespace planar {
struct Family2_14 {
  using Quantiser = Quantiser2_14;
  static u16 Remainder(i32 v8) { return Word2_14Of8Bit(v8); }
};
}  // namespace planar

namespace macroblocks {
struct Family2_14 {
  using Quantiser = Quantiser2_14;
  static u16 TenBitWord(i32 v10) { return Word2_14(static_cast<u16>(v10 << 6)); }
  static constexpr u16 kRGBAlpha = 16384;
  static u16 RGBWord(u16 v16) { return Word2_14(v16); }
  static __m128i RGBWords(__m128i v16) { return Words2_14(v16); }
};
}  // namespace macroblocks

}  // namespace rgbushort
