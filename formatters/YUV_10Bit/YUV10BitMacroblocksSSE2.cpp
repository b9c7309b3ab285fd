// The SSE2 twins' RGB to Y'CbCr step of an RGB-domain row piece: eight
// pixels at a time, R, G and B clamped to 0..16383 and taken through the
// Q14 matrix with 32-bit sums; each pair's chroma is its first pixel's.
#include <emmintrin.h>

#include "formatters/YUV_10Bit/YUV10BitMacroblocks.h"

namespace yuv10mb {

namespace {

// Coefficient pair (a for the low, b for the high 16-bit lane) of madd.
inline __m128i Pair(i32 a, i32 b) { return _mm_set1_epi32(i32((u32(u16(b)) << 16) | u16(a))); }

// (kR R + kG G + kB B + 2048) >> 12 of four pixels: (k x 4 + 8192) >> 14.
inline __m128i Row4(__m128i rg, __m128i b1, const i32* k) {
  const __m128i s = _mm_add_epi32(_mm_madd_epi16(rg, Pair(k[0], k[1])), _mm_madd_epi16(b1, Pair(k[2], 2048)));
  return _mm_srai_epi32(s, 12);
}

}  // namespace

Piece16 RGBPieceSse2(const mbwalk::BlockRow& row, bool bt601) {
  static constexpr i32 k601[9] = {4899, 9617, 1868, -2828, -5551, 8379, 8379, -7016, -1363};
  static constexpr i32 k709[9] = {3483, 11718, 1183, -1920, -6459, 8379, 8379, -7611, -768};
  const i32* k = bt601 ? k601 : k709;
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(16383), one = _mm_set1_epi16(1);
  auto load = [&](const i16* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_min_epi16(_mm_max_epi16(v, zero), top);
  };
  Piece16 out;
  alignas(16) i32 y[8], cb[8], cr[8];
  for (u32 half = 0; half < 2; ++half) {
    const i16* const* src = half ? row.right : row.left;
    const __m128i R = load(src[0]), G = load(src[1]), B = load(src[2]);
    for (u32 q = 0; q < 2; ++q) {
      const __m128i rg = q ? _mm_unpackhi_epi16(R, G) : _mm_unpacklo_epi16(R, G);
      const __m128i b1 = q ? _mm_unpackhi_epi16(B, one) : _mm_unpacklo_epi16(B, one);
      _mm_store_si128(reinterpret_cast<__m128i*>(y + 4 * q), Row4(rg, b1, k));
      _mm_store_si128(reinterpret_cast<__m128i*>(cb + 4 * q), Row4(rg, b1, k + 3));
      _mm_store_si128(reinterpret_cast<__m128i*>(cr + 4 * q), Row4(rg, b1, k + 6));
    }
    for (u32 i = 0; i < 8; ++i) out.y[8 * half + i] = u32(std::clamp(y[i], 0, 65535));
    for (u32 i = 0; i < 4; ++i) {
      out.cb[4 * half + i] = u32(std::clamp(cb[2 * i] + 32768, 0, 65535));
      out.cr[4 * half + i] = u32(std::clamp(cr[2 * i] + 32768, 0, 65535));
    }
  }
  return out;
}

}  // namespace yuv10mb
