#pragma once
// SSE2 form of the BT.601/BT.709 step (see ColorConversion.h), shared by the
// conversion objects and the families' vector row writers. Intermediates
// stay in 16-bit lanes except the products: each (Cb', Cr') pair is
// multiplied with its coefficient pair and summed into one 32-bit lane
// (pmaddwd), rounded, shifted and packed back with signed saturation before
// the sign applies. With inputs of at most 12 bits nothing saturates, so the
// results equal those of ConvertPixelPair.
#include <emmintrin.h>

#include "formatters/core/ColorConversion.h"

namespace colorconv_sse2 {

struct VectorCoefficients {
  __m128i y, b, r;  // (factor of Cb', factor of Cr') in each 32-bit lane
  i32 sign;
};

inline __m128i PairOf(i32 cbFactor, i32 crFactor) {
  return _mm_set1_epi32(static_cast<i32>((static_cast<u32>(crFactor) << 16) | (static_cast<u32>(cbFactor) & 0xFFFFu)));
}

inline VectorCoefficients LoadCoefficients(const ColorConversionCoefficients& k) {
  return {PairOf(k.yCb, k.yCr), PairOf(k.bCb, k.bCr), PairOf(k.rCb, k.rCr), k.sign};
}

template <int Shift>
inline __m128i Term(__m128i lo, __m128i hi, __m128i k) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, k), round), Shift);
  const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, k), round), Shift);
  return _mm_packs_epi32(a, b);
}

struct Corrections {
  __m128i dY, dB, dR;  // already multiplied by the sign
};

// Corrections for eight chroma pairs (values as 16-bit lanes).
inline Corrections Correct(__m128i cb, __m128i cr, __m128i centre, const VectorCoefficients& k) {
  const __m128i cbp = _mm_sub_epi16(cb, centre);
  const __m128i crp = _mm_sub_epi16(cr, centre);
  const __m128i lo = _mm_unpacklo_epi16(cbp, crp);
  const __m128i hi = _mm_unpackhi_epi16(cbp, crp);
  Corrections c{Term<17>(lo, hi, k.y), Term<18>(lo, hi, k.b), Term<18>(lo, hi, k.r)};
  if (k.sign < 0) {
    const __m128i zero = _mm_setzero_si128();
    c.dY = _mm_sub_epi16(zero, c.dY);
    c.dB = _mm_sub_epi16(zero, c.dB);
    c.dR = _mm_sub_epi16(zero, c.dR);
  } else if (k.sign == 0) {
    c.dY = c.dB = c.dR = _mm_setzero_si128();
  }
  return c;
}

// The step on 16 luma bytes and the 8 Cb,Cr byte pairs interleaved with
// them (8-bit samples, centre 128), in place, results 0..255.
inline void ConvertByteGroup(__m128i& luma, __m128i& chroma, const VectorCoefficients& k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i cb = _mm_and_si128(chroma, lowByte);
  const __m128i cr = _mm_srli_epi16(chroma, 8);
  const Corrections d = Correct(cb, cr, _mm_set1_epi16(128), k);
  const __m128i ylo = _mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), _mm_unpacklo_epi16(d.dY, d.dY));
  const __m128i yhi = _mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), _mm_unpackhi_epi16(d.dY, d.dY));
  luma = _mm_packus_epi16(ylo, yhi);
  const __m128i c = _mm_packus_epi16(_mm_add_epi16(cb, d.dB), _mm_add_epi16(cr, d.dR));
  chroma = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));
}

// Clamp of 10-bit results.
inline __m128i Clamp10(__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(1023)); }

}  // namespace colorconv_sse2
