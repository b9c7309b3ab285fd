#pragma once
// SSE2 element mappings of the 16-bit and float Y'CbCr families, shared by
// the frame-store and the macroblock writers: eight pixels given as their
// 16-bit values V (luma in eight lanes, the four Cb,Cr pairs interleaved in
// eight more) become four pixel pairs of the family's elements, stored
// Y0, Cb, Y1, Cr or Cb, Y0, Cr, Y1.
#include <emmintrin.h>

#include "formatters/YUV_16/YUV16FrameStore.h"

namespace yuv16::sse2 {

template <bool Aligned, bool Stream>
inline void Store(u8* p, __m128i v) {
  auto* q = reinterpret_cast<__m128i*>(p);
  if constexpr (Aligned && Stream)
    _mm_stream_si128(q, v);
  else if constexpr (Aligned)
    _mm_store_si128(q, v);
  else
    _mm_storeu_si128(q, v);
}

// Signed 32-bit lanes of (V - 32768) * k + add, k split into two signed
// 16-bit factors that sum to it.
inline __m128i Centred(__m128i v, int half, __m128i factors, __m128i add) {
  const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16(static_cast<short>(0x8000)));
  const __m128i pairs = half ? _mm_unpackhi_epi16(d, d) : _mm_unpacklo_epi16(d, d);
  return _mm_add_epi32(_mm_madd_epi16(pairs, factors), add);
}

inline __m128i Factors(int a, int b) { return _mm_set1_epi32((b << 16) | (a & 0xFFFF)); }

// (V * 1197 - 4900743) >> 12 as (V - 32768) * 1197 + 34322073, and
// (V * 37449 - 1227067392) >> 17 as (V - 32768) * 37449 + 61440: the same
// values, never past 2^31.
inline __m128i Luma2_14(__m128i v) {
  const __m128i k = Factors(1197, 0), add = _mm_set1_epi32(32768 * 1197 - 4900743);
  return _mm_packs_epi32(_mm_srai_epi32(Centred(v, 0, k, add), 12), _mm_srai_epi32(Centred(v, 1, k, add), 12));
}

inline __m128i Chroma2_14(__m128i v) {
  const __m128i k = Factors(32767, 4682), add = _mm_set1_epi32(61440);
  return _mm_packs_epi32(_mm_srai_epi32(Centred(v, 0, k, add), 17), _mm_srai_epi32(Centred(v, 1, k, add), 17));
}

struct Put10_6 {
  using Map = Words10_6;
  static constexpr bool kStream = true;
  template <bool Aligned, bool Stream>
  static void Put8(u8* out, __m128i y, __m128i c, bool yFirst) {
    Store<Aligned, Stream>(out, yFirst ? _mm_unpacklo_epi16(y, c) : _mm_unpacklo_epi16(c, y));
    Store<Aligned, Stream>(out + 16, yFirst ? _mm_unpackhi_epi16(y, c) : _mm_unpackhi_epi16(c, y));
  }
};

struct Put2_14 {
  using Map = Words2_14;
  static constexpr bool kStream = true;
  template <bool Aligned, bool Stream>
  static void Put8(u8* out, __m128i y, __m128i c, bool yFirst) {
    Put10_6::Put8<Aligned, Stream>(out, Luma2_14(y), Chroma2_14(c), yFirst);
  }
};

struct PutFloat {
  using Map = Floats;
  static constexpr bool kStream = false;
  static __m128 Scale(__m128i v, int half, int offset, float reciprocal) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = half ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(w, _mm_set1_epi32(offset))), _mm_set1_ps(reciprocal));
  }
  template <bool Aligned, bool Stream>
  static void Put8(u8* out, __m128i y, __m128i c, bool yFirst) {
    for (int h = 0; h < 2; ++h) {
      const __m128 fy = Scale(y, h, 4096, kLumaReciprocal);
      const __m128 fc = Scale(c, h, 32768, kChromaReciprocal);
      Store<Aligned, Stream>(out + 32 * h,
                             _mm_castps_si128(yFirst ? _mm_unpacklo_ps(fy, fc) : _mm_unpacklo_ps(fc, fy)));
      Store<Aligned, Stream>(out + 32 * h + 16,
                             _mm_castps_si128(yFirst ? _mm_unpackhi_ps(fy, fc) : _mm_unpackhi_ps(fc, fy)));
    }
  }
};

}  // namespace yuv16::sse2
