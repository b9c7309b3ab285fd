#pragma once
// How the RGB_UCHAR frame-store driver stores a pixel: four bytes, B,G,R,A
// for order code 8 and A,R,G,B for every other code, A = 255; each clamped
// 16-bit component v becomes (min(v, 65407) + 128) >> 8, rounded to the
// nearest byte and saturated at 255.
#include <emmintrin.h>

#include "formatters/core/FormatterCodes.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace rgbuchar {

struct RGBUCharStore {
  static constexpr u32 kBytesPerPixel = 4;
  static constexpr i32 kLumaScale = 256;

  static u8 ToByte(u32 v) { return static_cast<u8>(((v > 65407 ? 65407 : v) + 128) >> 8); }

  static void StorePixel(u8* out, u32 r, u32 g, u32 b, u32 order) {
    if (order == fmtcodes::kOrderBGRA) {
      out[0] = ToByte(b), out[1] = ToByte(g), out[2] = ToByte(r), out[3] = 255;
    } else {
      out[0] = 255, out[1] = ToByte(r), out[2] = ToByte(g), out[3] = ToByte(b);
    }
  }

  template <bool Stream>
  static void StoreGroup(u8* out, const rgbframestore::GroupPixels& px, u32 order) {
    const __m128i half = _mm_set1_epi16(128);
    auto bytes = [&half](const __m128i* v) {
      return _mm_packus_epi16(_mm_srli_epi16(_mm_adds_epu16(v[0], half), 8),
                              _mm_srli_epi16(_mm_adds_epu16(v[1], half), 8));
    };
    StoreBytes<Stream>(out, bytes(px.r), bytes(px.g), bytes(px.b), order);
  }

  // 16 pixels from their R, G and B bytes, pad 255.
  template <bool Stream>
  static void StoreBytes(u8* out, __m128i r, __m128i g, __m128i b, u32 order) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    if (order == fmtcodes::kOrderBGRA) {
      const __m128i bg0 = _mm_unpacklo_epi8(b, g), bg1 = _mm_unpackhi_epi8(b, g);
      const __m128i ra0 = _mm_unpacklo_epi8(r, a), ra1 = _mm_unpackhi_epi8(r, a);
      rgbframestore::Put<Stream>(out, _mm_unpacklo_epi16(bg0, ra0));
      rgbframestore::Put<Stream>(out + 16, _mm_unpackhi_epi16(bg0, ra0));
      rgbframestore::Put<Stream>(out + 32, _mm_unpacklo_epi16(bg1, ra1));
      rgbframestore::Put<Stream>(out + 48, _mm_unpackhi_epi16(bg1, ra1));
    } else {
      const __m128i ar0 = _mm_unpacklo_epi8(a, r), ar1 = _mm_unpackhi_epi8(a, r);
      const __m128i gb0 = _mm_unpacklo_epi8(g, b), gb1 = _mm_unpackhi_epi8(g, b);
      rgbframestore::Put<Stream>(out, _mm_unpacklo_epi16(ar0, gb0));
      rgbframestore::Put<Stream>(out + 16, _mm_unpackhi_epi16(ar0, gb0));
      rgbframestore::Put<Stream>(out + 32, _mm_unpacklo_epi16(ar1, gb1));
      rgbframestore::Put<Stream>(out + 48, _mm_unpackhi_epi16(ar1, gb1));
    }
  }
};

}  // namespace rgbuchar
