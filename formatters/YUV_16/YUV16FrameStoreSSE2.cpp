// SSE2 frame-store rows: 16 pixels a step (one luma load, one or two chroma
// loads averaged rounding up), the 1..254 clamp of the word families, the
// optional BT.601/BT.709 step, then the family's mapping in 16- or 32-bit
// lanes. Rows that start on a 16-byte boundary take aligned stores
// (non-temporal for the word families), others unaligned ones, so any host
// row bytes work; pixels after the last whole step take a scalar tail with
// the same arithmetic.
#include <emmintrin.h>

#include <cstdint>

#include "formatters/YUV_16/YUV16FrameStore.h"
#include "formatters/core/ColorConversionSSE2.h"

namespace yuv16 {

namespace {

inline __m128i Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <bool Aligned, bool Stream>
inline void Store(u8* p, __m128i v) {
  auto* q = reinterpret_cast<__m128i*>(p);
  if constexpr (Aligned && Stream) _mm_stream_si128(q, v);
  else if constexpr (Aligned) _mm_store_si128(q, v);
  else _mm_storeu_si128(q, v);
}

// 16 luma values and 8 Cb,Cr pairs (bytes, after averaging, clamp and
// conversion) to 64 bytes of 10_6 words.
struct Group10_6 {
  static constexpr bool kStream = true;
  static constexpr bool kClamp = true;
  using Map = Words10_6;
  template <bool Aligned>
  static void Put(u8* out, __m128i luma, __m128i chroma, bool yFirst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = yFirst ? _mm_unpacklo_epi8(luma, chroma) : _mm_unpacklo_epi8(chroma, luma);
    const __m128i hi = yFirst ? _mm_unpackhi_epi8(luma, chroma) : _mm_unpackhi_epi8(chroma, luma);
    Store<Aligned, kStream>(out, _mm_unpacklo_epi8(zero, lo));
    Store<Aligned, kStream>(out + 16, _mm_unpackhi_epi8(zero, lo));
    Store<Aligned, kStream>(out + 32, _mm_unpacklo_epi8(zero, hi));
    Store<Aligned, kStream>(out + 48, _mm_unpackhi_epi8(zero, hi));
  }
};

// 2.14 words of eight 8-bit values in 16-bit lanes.
inline __m128i LumaTo2_14(__m128i v) {
  // (v * 1197 * 256 - 4900743) >> 12 in 32-bit lanes.
  const __m128i k = _mm_set1_epi32(1197);
  const __m128i off = _mm_set1_epi32(4900743);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, zero), k), 8), off), 12);
  const __m128i hi = _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, zero), k), 8), off), 12);
  return _mm_packs_epi32(lo, hi);
}

inline __m128i ChromaTo2_14(__m128i v) {
  // With d = v - 128: (d * 37449 * 256 + 61440) >> 17, the same value as
  // (v * 9586944 - 1227067392) >> 17 without passing 2^31. 37449 is split
  // into 32767 + 4682 so each factor fits a signed 16-bit multiplier.
  const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16(128));
  const __m128i k = _mm_set1_epi32((4682 << 16) | 32767);
  const __m128i off = _mm_set1_epi32(61440);
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, d), k), 8), off), 17);
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, d), k), 8), off), 17);
  return _mm_packs_epi32(lo, hi);
}

struct Group2_14 {
  static constexpr bool kStream = true;
  static constexpr bool kClamp = true;
  using Map = Words2_14;
  template <bool Aligned>
  static void Put(u8* out, __m128i luma, __m128i chroma, bool yFirst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y0 = LumaTo2_14(_mm_unpacklo_epi8(luma, zero));
    const __m128i y1 = LumaTo2_14(_mm_unpackhi_epi8(luma, zero));
    const __m128i c0 = ChromaTo2_14(_mm_unpacklo_epi8(chroma, zero));
    const __m128i c1 = ChromaTo2_14(_mm_unpackhi_epi8(chroma, zero));
    if (yFirst) {
      Store<Aligned, kStream>(out, _mm_unpacklo_epi16(y0, c0));
      Store<Aligned, kStream>(out + 16, _mm_unpackhi_epi16(y0, c0));
      Store<Aligned, kStream>(out + 32, _mm_unpacklo_epi16(y1, c1));
      Store<Aligned, kStream>(out + 48, _mm_unpackhi_epi16(y1, c1));
    } else {
      Store<Aligned, kStream>(out, _mm_unpacklo_epi16(c0, y0));
      Store<Aligned, kStream>(out + 16, _mm_unpackhi_epi16(c0, y0));
      Store<Aligned, kStream>(out + 32, _mm_unpacklo_epi16(c1, y1));
      Store<Aligned, kStream>(out + 48, _mm_unpackhi_epi16(c1, y1));
    }
  }
};

// Floats: (v * 256 - offset) converted exactly, times the reciprocal.
struct GroupFloat {
  static constexpr bool kStream = false;
  static constexpr bool kClamp = false;
  using Map = Floats;
  static __m128 Scale(__m128i words16, int half, __m128i offset, __m128 reciprocal) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = half ? _mm_unpackhi_epi16(words16, zero) : _mm_unpacklo_epi16(words16, zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_slli_epi32(w, 8), offset)), reciprocal);
  }
  template <bool Aligned>
  static void Put(u8* out, __m128i luma, __m128i chroma, bool yFirst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i yOff = _mm_set1_epi32(4096), cOff = _mm_set1_epi32(32768);
    const __m128 rY = _mm_set1_ps(kLumaReciprocal), rC = _mm_set1_ps(kChromaReciprocal);
    for (int h = 0; h < 2; ++h) {
      const __m128i l16 = h ? _mm_unpackhi_epi8(luma, zero) : _mm_unpacklo_epi8(luma, zero);
      const __m128i c16 = h ? _mm_unpackhi_epi8(chroma, zero) : _mm_unpacklo_epi8(chroma, zero);
      for (int q = 0; q < 2; ++q) {
        const __m128 y = Scale(l16, q, yOff, rY);
        const __m128 c = Scale(c16, q, cOff, rC);
        const __m128 a = yFirst ? _mm_unpacklo_ps(y, c) : _mm_unpacklo_ps(c, y);
        const __m128 b = yFirst ? _mm_unpackhi_ps(y, c) : _mm_unpackhi_ps(c, y);
        u8* p = out + 64 * h + 32 * q;
        Store<Aligned, false>(p, _mm_castps_si128(a));
        Store<Aligned, false>(p + 16, _mm_castps_si128(b));
      }
    }
  }
};

template <class Group, bool Aligned>
void WriteRow(const RowSource& s, u8* out, u32 groups, bool yFirst, const ColorConversionCoefficients* convert) {
  const bool average = s.chromaB != s.chromaA;
  colorconv_sse2::VectorCoefficients k{};
  if (convert) k = colorconv_sse2::LoadCoefficients(*convert);
  const __m128i low = _mm_set1_epi8(1), high = _mm_set1_epi8(static_cast<char>(254));
  constexpr std::size_t kGroupBytes = 32 * sizeof(typename Group::Map::Element);
  for (u32 g = 0; g < groups; ++g) {
    const std::size_t x = 16 * std::size_t(g);
    __m128i luma = Load(s.luma + x);
    __m128i chroma = Load(s.chromaA + x);
    if (average) chroma = _mm_avg_epu8(chroma, Load(s.chromaB + x));
    if constexpr (Group::kClamp) {
      luma = _mm_max_epu8(_mm_min_epu8(luma, high), low);
      chroma = _mm_max_epu8(_mm_min_epu8(chroma, high), low);
    }
    if (convert) colorconv_sse2::ConvertByteGroup(luma, chroma, k);
    Group::template Put<Aligned>(out + kGroupBytes * g, luma, chroma, yFirst);
  }
}

template <class Group>
void WriteRowsSSE2(const FrameStoreCall& call) {
  const bool yFirst = call.colorComponentOrder == fmtcodes::kOrderY0CbY1Cr;
  const ColorConversionCoefficients* convert = call.convert ? &ColorConversionFor(call.colorSpace) : nullptr;
  const SampleRule rule{true, Group::kClamp, convert};
  const u32 groups = call.width / 16;
  for (u32 k = 0; k < call.fieldRows; ++k) {
    const RowSource s = Rows(call, k);
    u8* out = call.dest + std::size_t(k) * call.destStride;
    if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0) WriteRow<Group, true>(s, out, groups, yFirst, convert);
    else WriteRow<Group, false>(s, out, groups, yFirst, convert);
    WritePairsScalar<typename Group::Map>(s, out, 8 * groups, call.width / 2, yFirst, rule);
  }
  // The non-temporal stores are complete before the job reports.
  if constexpr (Group::kStream) _mm_sfence();
}

}  // namespace

void WriteRowsSSE2_10_6(const FrameStoreCall& call) { WriteRowsSSE2<Group10_6>(call); }
void WriteRowsSSE2_2_14(const FrameStoreCall& call) { WriteRowsSSE2<Group2_14>(call); }
void WriteRowsSSE2Float(const FrameStoreCall& call) { WriteRowsSSE2<GroupFloat>(call); }

}  // namespace yuv16
