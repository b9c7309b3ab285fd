#pragma once
// How the four-word RGB_USHORT rasters store a pixel for the shared RGB
// frame-store driver: four little-endian 16-bit words, B,G,R,A for order
// code 8 and A,R,G,B for every other code. A quantiser turns each clamped
// 16-bit component into its word:
//   struct Quantiser {
//     static constexpr u16 kAlpha;
//     static u16 Word(u32 v);              // v in 0..65535
//     static __m128i Words(__m128i v);     // eight u16 lanes
//   };
#include <emmintrin.h>

#include <cstring>

#include "formatters/core/FormatterCodes.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace rgbushort {

using rgbframestore::Put;

// Eight pixels from their four word vectors (word k of pixel i in lane i
// of w[k]): four 16-byte stores.
template <bool Stream>
inline void PutPixels8(u8* out, __m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  const __m128i lo0 = _mm_unpacklo_epi16(w0, w1), hi0 = _mm_unpackhi_epi16(w0, w1);
  const __m128i lo1 = _mm_unpacklo_epi16(w2, w3), hi1 = _mm_unpackhi_epi16(w2, w3);
  Put<Stream>(out, _mm_unpacklo_epi32(lo0, lo1));
  Put<Stream>(out + 16, _mm_unpackhi_epi32(lo0, lo1));
  Put<Stream>(out + 32, _mm_unpacklo_epi32(hi0, hi1));
  Put<Stream>(out + 48, _mm_unpackhi_epi32(hi0, hi1));
}

template <class Quantiser>
struct FourWordStore {
  static constexpr u32 kBytesPerPixel = 8;
  static constexpr i32 kLumaScale = 256;  // Y << 8

  static void StorePixel(u8* out, u32 r, u32 g, u32 b, u32 order) {
    const u16 R = Quantiser::Word(r), G = Quantiser::Word(g), B = Quantiser::Word(b), A = Quantiser::kAlpha;
    u16 words[4] = {A, R, G, B};
    if (order == fmtcodes::kOrderBGRA) words[0] = B, words[1] = G, words[2] = R, words[3] = A;
    std::memcpy(out, words, sizeof words);
  }

  template <bool Stream>
  static void StoreGroup(u8* out, const rgbframestore::GroupPixels& px, u32 order) {
    const __m128i a = _mm_set1_epi16(static_cast<i16>(Quantiser::kAlpha));
    for (int h = 0; h < 2; ++h) {
      const __m128i r = Quantiser::Words(px.r[h]), g = Quantiser::Words(px.g[h]), b = Quantiser::Words(px.b[h]);
      if (order == fmtcodes::kOrderBGRA)
        PutPixels8<Stream>(out + 64 * h, b, g, r, a);
      else
        PutPixels8<Stream>(out + 64 * h, a, r, g, b);
    }
  }
};

// Ten-bit values in the upper bits: the low six bits are cut, not rounded.
struct Quantiser10_6 {
  static constexpr u16 kAlpha = 0xFFFF;
  static u16 Word(u32 v) { return static_cast<u16>(v & 0xFFC0u); }
  static __m128i Words(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(static_cast<i16>(0xFFC0))); }
};

using RGBUShort10_6Store = FourWordStore<Quantiser10_6>;

}  // namespace rgbushort
