// SSE2 element decoding and reduction of the 16-bit and float Y'CbCr input
// readers: eight pixel pairs (16 pixels) a step, unaligned loads, the rest
// of a row one pair at a time with the same arithmetic.
#include <emmintrin.h>

#include <cstring>

#include "formatters/YUV_16/YUV16Input.h"

namespace yuv16::input {
namespace {

// Two pixel pairs of words: luma in the low four lanes, Cb, Cr, Cb, Cr in
// the high four.
inline __m128i SplitPairs(__m128i v, bool cbFirst) {
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
  v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
  return cbFirst ? _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)) : v;
}

// Signed 32-bit lanes, clamped to 0..65535, as 16-bit words.
inline __m128i PackClamped(__m128i lo, __m128i hi) {
  const __m128i bias32 = _mm_set1_epi32(32768);
  const __m128i w = _mm_packs_epi32(_mm_sub_epi32(lo, bias32), _mm_sub_epi32(hi, bias32));
  return _mm_xor_si128(w, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// (x * k + add) >> shift on signed words, clamped to 0..65535.
inline __m128i Map2_14(__m128i x, short k, int add, int shift) {
  const __m128i kk = _mm_set1_epi16(k);
  const __m128i lo = _mm_mullo_epi16(x, kk), hi = _mm_mulhi_epi16(x, kk);
  const __m128i a = _mm_set1_epi32(add);
  const __m128i sh = _mm_cvtsi32_si128(shift);
  const __m128i p0 = _mm_sra_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), a), sh);
  const __m128i p1 = _mm_sra_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), a), sh);
  return PackClamped(p0, p1);
}

// Four floats of one pixel pair as studio values, rounded to nearest, in
// the raster's element order.
inline __m128i FloatPair(const u8* p, __m128 scale, __m128 add) {
  __m128 x = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p)), scale), add);
  x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(65535.0f));  // NaN gives 0
  return _mm_cvtps_epi32(x);
}

// Sixteen pixels of words in raster order (four vectors) into luma, Cb, Cr.
inline void Deinterleave(const __m128i w[4], bool cbFirst, u16* y, u16* cb, u16* cr) {
  const __m128i s0 = SplitPairs(w[0], cbFirst), s1 = SplitPairs(w[1], cbFirst);
  const __m128i s2 = SplitPairs(w[2], cbFirst), s3 = SplitPairs(w[3], cbFirst);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm_unpacklo_epi64(s0, s1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 8), _mm_unpacklo_epi64(s2, s3));
  const __m128i c01 = SplitPairs(_mm_unpackhi_epi64(s0, s1), false);
  const __m128i c23 = SplitPairs(_mm_unpackhi_epi64(s2, s3), false);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), _mm_unpacklo_epi64(c01, c23));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), _mm_unpackhi_epi64(c01, c23));
}

void Decode8Pairs(Family family, const u8* row, bool cbFirst, u16* y, u16* cb, u16* cr) {
  __m128i w[4];
  if (family == Family::kFloat) {
    const float ks[2] = {56064.0f, 57344.0f}, as[2] = {4096.5f, 32768.5f};
    const int l = cbFirst ? 1 : 0, c = 1 - l;  // lane 0 is luma unless Cb comes first
    const __m128 scale = _mm_setr_ps(ks[l], ks[c], ks[l], ks[c]);
    const __m128 add = _mm_setr_ps(as[l], as[c], as[l], as[c]);
    for (int k = 0; k < 4; ++k)
      w[k] = PackClamped(FloatPair(row + 32 * k, scale, add), FloatPair(row + 32 * k + 16, scale, add));
    Deinterleave(w, cbFirst, y, cb, cr);
    return;
  }
  for (int k = 0; k < 4; ++k) w[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * k));
  Deinterleave(w, cbFirst, y, cb, cr);
  if (family == Family::k2_14) {
    auto* py = reinterpret_cast<__m128i*>(y);
    auto* pcb = reinterpret_cast<__m128i*>(cb);
    auto* pcr = reinterpret_cast<__m128i*>(cr);
    for (int k = 0; k < 2; ++k) _mm_storeu_si128(py + k, Map2_14(_mm_loadu_si128(py + k), 219, 262176, 6));
    _mm_storeu_si128(pcb, Map2_14(_mm_loadu_si128(pcb), 7, 65537, 1));
    _mm_storeu_si128(pcr, Map2_14(_mm_loadu_si128(pcr), 7, 65537, 1));
  }
}

}  // namespace

void DecodePairsSSE2(Family family, const u8* row, u32 pairs, bool cbFirst, u16* y, u16* cb, u16* cr) {
  const std::size_t pairBytes = family == Family::kFloat ? 16 : 8;
  u32 p = 0;
  for (; p + 8 <= pairs; p += 8) Decode8Pairs(family, row + p * pairBytes, cbFirst, y + 2 * p, cb + p, cr + p);
  if (p == pairs) return;
  if (family != Family::kFloat) {
    DecodePairsPlain(family, row + p * pairBytes, pairs - p, cbFirst, y + 2 * p, cb + p, cr + p);
    return;
  }
  // Float tail: the same rounding to nearest, one pair at a time.
  const float ks[2] = {56064.0f, 57344.0f}, as[2] = {4096.5f, 32768.5f};
  const int l = cbFirst ? 1 : 0, c = 1 - l;
  const __m128 scale = _mm_setr_ps(ks[l], ks[c], ks[l], ks[c]);
  const __m128 add = _mm_setr_ps(as[l], as[c], as[l], as[c]);
  for (; p < pairs; ++p) {
    i32 v[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), FloatPair(row + p * pairBytes, scale, add));
    y[2 * p] = u16(v[l]);
    y[2 * p + 1] = u16(v[l + 2]);
    cb[p] = u16(v[c]);
    cr[p] = u16(v[c + 2]);
  }
}

void ApplyRuleSSE2(const Rule& rule, const u16* v, u32 n, bool luma, i16* out) {
  const __m128i lo = _mm_set1_epi16(static_cast<short>(luma ? rule.lumaMin : rule.chromaMin));
  const __m128i hi = _mm_set1_epi16(static_cast<short>(luma ? rule.lumaMax : rule.chromaMax));
  const __m128i round = _mm_set1_epi16(static_cast<short>(rule.round));
  const __m128i level = _mm_set1_epi16(static_cast<short>(rule.level));
  const __m128i pre = _mm_cvtsi32_si128(static_cast<int>(rule.pre));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(rule.shift));
  u32 i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
    x = _mm_srl_epi16(_mm_add_epi16(_mm_srl_epi16(x, pre), round), shift);
    x = _mm_min_epi16(_mm_max_epi16(x, lo), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi16(x, level));
  }
  for (; i < n; ++i) out[i] = luma ? rule.Luma(v[i]) : rule.Chroma(v[i]);
}

}  // namespace yuv16::input
