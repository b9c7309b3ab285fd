#pragma once
// The RGB_USHORT_2_14 words of the shared four-word stores: the wide 2.14
// quantiser of the clamped 16-bit components, alpha 16384 (1.0), and the
// 2.14 word of an 8-bit value for the planar lines' remainder pixels.
#include "formatters/RGB_USHORT_10_6/RGBUShortStore.h"
#include "formatters/RGB_USHORT_2_14/Sample2_14.h"

namespace rgbushort {

struct Quantiser2_14 {
  static constexpr u16 kAlpha = 16384;
  static u16 Word(u32 v) { return static_cast<u16>(sample2_14::StoreSample2_14Wide(static_cast<u16>(v))); }
  static __m128i Words(__m128i v) { return sample2_14::StoreSample2_14Wide(v); }
};

using RGBUShort2_14Store = FourWordStore<Quantiser2_14>;

inline u16 Word2_14Of8Bit(i32 v8) {
  i16 w;
  sample2_14::StoreSample2_14(static_cast<u16>(v8 << 8), &w);
  return static_cast<u16>(w);
}

namespace planar {
struct Family2_14 {
  using Quantiser = Quantiser2_14;
  static u16 Remainder(i32 v8) { return Word2_14Of8Bit(v8); }
};
}  // namespace planar

}  // namespace rgbushort
