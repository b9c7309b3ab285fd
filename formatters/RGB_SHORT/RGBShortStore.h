#pragma once
// How the RGB_SHORT frame-store driver stores a pixel: four little-endian
// 16-bit words, B,G,R,A for order code 8 and A,R,G,B for every other code,
// A = 0xFFFF; the driver's clamped 16-bit components are stored as they are.
#include <emmintrin.h>

#include <cstring>

#include "formatters/core/FormatterCodes.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace rgbshort {

struct RGBShortStore {
  static constexpr u32 kBytesPerPixel = 8;
  static constexpr i32 kLumaScale = 257;  // byte duplication: 255 -> 65535

  static void StorePixel(u8* out, u32 r, u32 g, u32 b, u32 order) {
    const u16 R = static_cast<u16>(r), G = static_cast<u16>(g), B = static_cast<u16>(b), A = 0xFFFF;
    u16 words[4] = {A, R, G, B};
    if (order == fmtcodes::kOrderBGRA) words[0] = B, words[1] = G, words[2] = R, words[3] = A;
    std::memcpy(out, words, sizeof words);
  }

  // 16 pixels: eight 16-byte stores of two pixels each.
  template <bool Stream>
  static void StoreGroup(u8* out, const rgbframestore::GroupPixels& px, u32 order) {
    const __m128i a = _mm_set1_epi16(static_cast<i16>(0xFFFF));
    const bool bgra = order == fmtcodes::kOrderBGRA;
    for (int h = 0; h < 2; ++h) {
      // Word pairs (first, second) of each pixel: (B,G),(R,A) or (A,R),(G,B).
      const __m128i p0 = bgra ? px.b[h] : a, p1 = bgra ? px.g[h] : px.r[h];
      const __m128i q0 = bgra ? px.r[h] : px.g[h], q1 = bgra ? a : px.b[h];
      const __m128i lo0 = _mm_unpacklo_epi16(p0, p1), hi0 = _mm_unpackhi_epi16(p0, p1);
      const __m128i lo1 = _mm_unpacklo_epi16(q0, q1), hi1 = _mm_unpackhi_epi16(q0, q1);
      u8* o = out + 64 * h;
      rgbframestore::Put<Stream>(o, _mm_unpacklo_epi32(lo0, lo1));
      rgbframestore::Put<Stream>(o + 16, _mm_unpackhi_epi32(lo0, lo1));
      rgbframestore::Put<Stream>(o + 32, _mm_unpacklo_epi32(hi0, hi1));
      rgbframestore::Put<Stream>(o + 48, _mm_unpackhi_epi32(hi0, hi1));
    }
  }
};

}  // namespace rgbshort
