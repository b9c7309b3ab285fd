#pragma once
// SSE2 pieces of the 10-bit packed formatters: 16 pixels per step, loaded
// as 16 luma bytes and 8 Cb,Cr pairs, the BT.601/BT.709 step on them, and
// the two writers (V210 words, 8-bit raster bytes).
#include <emmintrin.h>

#include <cstring>

#include "formatters/YUV_10Bit/YUV10BitRows.h"
#include "formatters/core/ColorConversionSSE2.h"

namespace yuv10bit {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void StoreU(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

struct Step {
  bool convert;
  colorconv_sse2::VectorCoefficients k;
};

// A colour space that names no direction leaves the samples as they are.
inline Step StepFor(bool convert601709, u32 colorSpace) {
  const ColorConversionCoefficients& k = ColorConversionFor(colorSpace);
  return {convert601709 && k.sign != 0, colorconv_sse2::LoadCoefficients(k)};
}

// 16 luma bytes and 8 interleaved Cb,Cr pairs through the step (0..255).
inline void Convert8(__m128i& luma, __m128i& chroma, const Step& st) {
  if (!st.convert) return;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i cb = _mm_and_si128(chroma, lowByte);
  const __m128i cr = _mm_srli_epi16(chroma, 8);
  const colorconv_sse2::Corrections d = colorconv_sse2::Correct(cb, cr, _mm_set1_epi16(128), st.k);
  const __m128i ylo = _mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), _mm_unpacklo_epi16(d.dY, d.dY));
  const __m128i yhi = _mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), _mm_unpackhi_epi16(d.dY, d.dY));
  luma = _mm_packus_epi16(ylo, yhi);
  const __m128i c = _mm_packus_epi16(_mm_add_epi16(cb, d.dB), _mm_add_epi16(cr, d.dR));
  chroma = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));
}

// Chroma of 16 pixels from separate Cb and Cr lines, each line or the mean
// of two, as interleaved Cb,Cr bytes.
inline __m128i PlanarChroma8(const u8* cbA, const u8* cbB, const u8* crA, const u8* crB, std::size_t pair) {
  __m128i cb = Load8(cbA + pair), cr = Load8(crA + pair);
  if (cbB != cbA) cb = _mm_avg_epu8(cb, Load8(cbB + pair));
  if (crB != crA) cr = _mm_avg_epu8(cr, Load8(crB + pair));
  return _mm_unpacklo_epi8(cb, cr);
}

// The 32 V210 samples (each 8-bit value times 4) of 16 pixels.
inline void Samples8(__m128i luma, __m128i chroma, u16* seq) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(chroma, luma);  // Cb0 Y0 Cr0 Y1 ... Cr3 Y7
  const __m128i hi = _mm_unpackhi_epi8(chroma, luma);
  __m128i* out = reinterpret_cast<__m128i*>(seq);
  _mm_store_si128(out + 0, _mm_slli_epi16(_mm_unpacklo_epi8(lo, zero), 2));
  _mm_store_si128(out + 1, _mm_slli_epi16(_mm_unpackhi_epi8(lo, zero), 2));
  _mm_store_si128(out + 2, _mm_slli_epi16(_mm_unpacklo_epi8(hi, zero), 2));
  _mm_store_si128(out + 3, _mm_slli_epi16(_mm_unpackhi_epi8(hi, zero), 2));
}

// PackV210Words eight words a step, the words stored at out (any
// alignment). The 24 samples are read as 12 pairs p(j) = s(2j) | s(2j + 1)
// << 16, each also merged to q(j) = s(2j) | s(2j + 1) << 10; then word 2m =
// q(3m) | s(6m + 2) << 20 and word 2m + 1 = s(6m + 3) | q(3m + 2) << 10,
// s(6m + 2) and s(6m + 3) being the halves of p(3m + 1). A last count mod
// 24 samples are packed as PackV210Words does. Answers the words written.
inline u32 PackV210WordsSse2(const u16* s, u32 count, u8* out) {
  const __m128i mask = _mm_set1_epi16(1023), merge = _mm_set1_epi32(1 | 1024 << 16);
  auto lanes = [](__m128i v) { return _mm_castsi128_ps(v); };
  u32 i = 0, k = 0;
  for (; i + 24 <= count; i += 24, k += 8) {
    const __m128i v0 = _mm_and_si128(Load(s + i), mask), v1 = _mm_and_si128(Load(s + i + 8), mask),
                  v2 = _mm_and_si128(Load(s + i + 16), mask);
    const __m128 p[3] = {lanes(v0), lanes(v1), lanes(v2)};
    const __m128 q[3] = {lanes(_mm_madd_epi16(v0, merge)), lanes(_mm_madd_epi16(v1, merge)),
                         lanes(_mm_madd_epi16(v2, merge))};
    const __m128 q6q9 = _mm_shuffle_ps(q[1], q[2], _MM_SHUFFLE(1, 1, 2, 2));
    const __m128i first = _mm_castps_si128(_mm_shuffle_ps(q[0], q6q9, _MM_SHUFFLE(2, 0, 3, 0)));  // q0 q3 q6 q9
    const __m128 p1p4 = _mm_shuffle_ps(p[0], p[1], _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 p7p10 = _mm_shuffle_ps(p[1], p[2], _MM_SHUFFLE(2, 2, 3, 3));
    const __m128i middle = _mm_castps_si128(_mm_shuffle_ps(p1p4, p7p10, _MM_SHUFFLE(2, 0, 2, 0)));  // p1 p4 p7 p10
    const __m128 q2q5 = _mm_shuffle_ps(q[0], q[1], _MM_SHUFFLE(1, 1, 2, 2));
    const __m128i last = _mm_castps_si128(_mm_shuffle_ps(q2q5, q[2], _MM_SHUFFLE(3, 0, 2, 0)));  // q2 q5 q8 q11
    const __m128i even = _mm_or_si128(first, _mm_slli_epi32(middle, 20));
    const __m128i odd = _mm_or_si128(_mm_srli_epi32(middle, 16), _mm_slli_epi32(last, 10));
    StoreU(out + 4 * std::size_t(k), _mm_unpacklo_epi32(even, odd));
    StoreU(out + 4 * std::size_t(k) + 16, _mm_unpackhi_epi32(even, odd));
  }
  u32 tail[8];
  const u32 n = PackV210Words(s + i, count - i, tail);
  std::memcpy(out + 4 * std::size_t(k), tail, 4 * n);
  return k + n;
}

// One V210 row: chunk(x, seq) fills the 32 samples of the 16 pixels at x
// (seq 16-byte aligned). Full 48-pixel blocks, then up to two 16-pixel
// chunks of the partial block; the last width mod 16 pixels are not
// written. Bytes from the last written word up to clearTo are zeroed.
template <class ChunkFn>
void WriteV210Chunks(const ChunkFn& chunk, u32 width, std::size_t clearTo, u8* out) {
  alignas(16) u16 seq[96];
  const u32 blocks = width / 48;
  for (u32 b = 0; b < blocks; ++b) {
    for (u32 c = 0; c < 3; ++c) chunk(std::size_t(48) * b + 16 * c, seq + 32 * c);
    PackV210WordsSse2(seq, 96, out + std::size_t(128) * b);
  }
  const u32 chunks = (width % 48) >> 4;
  for (u32 c = 0; c < chunks; ++c) chunk(std::size_t(48) * blocks + 16 * c, seq + 32 * c);
  const std::size_t done = std::size_t(128) * blocks;
  const u32 n = PackV210WordsSse2(seq, 32 * chunks, out + done);
  if (clearTo > done + 4 * n) std::memset(out + done + 4 * n, 0, clearTo - done - 4 * n);
}

// 32 bytes of the 8-bit raster from 16 pixels, every byte within 1..254.
inline void Raster8(__m128i luma, __m128i chroma, bool yFirst, __m128i& a, __m128i& b) {
  const __m128i lo = _mm_set1_epi8(1), hi = _mm_set1_epi8(static_cast<char>(254));
  luma = _mm_max_epu8(_mm_min_epu8(luma, hi), lo);
  chroma = _mm_max_epu8(_mm_min_epu8(chroma, hi), lo);
  a = yFirst ? _mm_unpacklo_epi8(luma, chroma) : _mm_unpacklo_epi8(chroma, luma);
  b = yFirst ? _mm_unpackhi_epi8(luma, chroma) : _mm_unpackhi_epi8(chroma, luma);
}

}  // namespace yuv10bit
